// Painting the panel: a whole paint against a plain copy of as many bytes, a
// live knob redraw against a whole paint, and loading the skin against
// decoding its JPEG with libjpeg alone, on a quiet machine and beside work
// on every core.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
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

// Every core kept busy, for as long as it lives, by a thread that spins: a
// machine on which the panel starts beside other work.
class BusyCores {
  public:
    BusyCores() {
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            spinners_.emplace_back([this] {
                uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++n);
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& t : spinners_) t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

void LoadSkinOnce() {
    ReleaseSkin();
    benchmark::DoNotOptimize(LoadSkin());
}

// What any program decoding the skin must do at least: read and decode it.
void DecodeSkinWithLibjpeg(const std::string& path, std::vector<unsigned char>* pixels) {
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    pixels->resize(static_cast<size_t>(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            pixels->data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels->data());
}

std::string SkinPath() {
    return std::filesystem::path(sim::kernel::OwnExecutablePath()).parent_path() / "skin.jpg";
}

void BM_LoadSkin(benchmark::State& state) {
    for (auto _ : state) LoadSkinOnce();
}
BENCHMARK(BM_LoadSkin);

void BM_DecodeSkinWithLibjpeg(benchmark::State& state) {
    std::string path = SkinPath();
    std::vector<unsigned char> pixels;
    for (auto _ : state) DecodeSkinWithLibjpeg(path, &pixels);
}
BENCHMARK(BM_DecodeSkinWithLibjpeg);

void BM_LoadSkinOnBusyCores(benchmark::State& state) {
    BusyCores busy;
    for (auto _ : state) LoadSkinOnce();
}
BENCHMARK(BM_LoadSkinOnBusyCores)->UseRealTime();

void BM_DecodeSkinWithLibjpegOnBusyCores(benchmark::State& state) {
    std::string path = SkinPath();
    std::vector<unsigned char> pixels;
    BusyCores busy;
    for (auto _ : state) DecodeSkinWithLibjpeg(path, &pixels);
}
BENCHMARK(BM_DecodeSkinWithLibjpegOnBusyCores)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::PanelFixture panel(480, 640);
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_PaintPanel", "BM_CopyPanelBytes", "PaintPanel / memcpy of the panel's bytes", 3.0},
         {"BM_DrawKnobOnScreen", "BM_PaintPanel", "on-screen DrawKnob / PaintPanel", 0.1},
         {"BM_LoadSkin", "BM_DecodeSkinWithLibjpeg", "LoadSkin / libjpeg decode of skin.jpg", 1.2},
         {"BM_LoadSkinOnBusyCores", "BM_DecodeSkinWithLibjpegOnBusyCores",
          "LoadSkin / libjpeg decode of skin.jpg, every core busy", 1.2}});
}
