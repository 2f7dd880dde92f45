// Painting the panel: a whole paint against a plain copy of as many bytes, a
// live knob redraw against a whole paint, and loading the skin against
// decoding its JPEG with libjpeg alone.
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench_window.h"
#include "ratio.h"
#include "skin/draw.h"

namespace {

constexpr size_t kPanelBytes = 480 * 590 * 2;  // the portrait panel at 16 bits a pixel

void BM_PaintPanel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PaintPanel(MainDialog));
}
BENCHMARK(BM_PaintPanel);

void BM_CopyPanelBytes(benchmark::State& state) {
    std::vector<char> from(kPanelBytes, 1), to(kPanelBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPanelBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyPanelBytes);

void BM_DrawKnobOnScreen(benchmark::State& state) {
    for (auto _ : state) DrawKnob(0, KnobOnScreen);
}
BENCHMARK(BM_DrawKnobOnScreen);

void BM_LoadSkin(benchmark::State& state) {
    for (auto _ : state) {
        ReleaseSkin();
        benchmark::DoNotOptimize(LoadSkin());
    }
}
BENCHMARK(BM_LoadSkin);

// What any program decoding the skin must do at least: read and decode it.
void BM_DecodeSkinWithLibjpeg(benchmark::State& state) {
    std::string path =
        std::filesystem::path(sim::kernel::OwnExecutablePath()).parent_path() / "skin.jpg";
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        pixels.resize(static_cast<size_t>(info.output_width) * info.output_height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row =
                pixels.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodeSkinWithLibjpeg);

}  // namespace

int main(int argc, char** argv) {
    bench::PanelFixture panel(480, 640);
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_PaintPanel", "BM_CopyPanelBytes", "PaintPanel / memcpy of the panel's bytes", 3.0},
         {"BM_DrawKnobOnScreen", "BM_PaintPanel", "on-screen DrawKnob / PaintPanel", 0.1},
         {"BM_LoadSkin", "BM_DecodeSkinWithLibjpeg", "LoadSkin / libjpeg decode of skin.jpg",
          1.2}});
}
