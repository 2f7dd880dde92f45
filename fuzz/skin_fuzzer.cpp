// A skin file as the program meets it: whatever picture lies in skin.jpg
// beside the executable, loaded by the program's own LoadSkin, its knob mask
// built, and the panel background and every knob drawn from it into the back
// buffer. A picture of any size the loader accepts (1 x 1 as well as
// 4096 x 4096) must draw without reading or writing outside a surface.
//
// The file is written beside this target's executable, where the program
// looks for it, so only one copy of this target runs per build folder.
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "app/app.h"
#include "core/device.h"
#include "panel/sliders.h"
#include "scratch_home.h"
#include "skin/draw.h"
#include "skin/skin.h"

namespace {

std::filesystem::path SkinFile() {
    static const std::filesystem::path file =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "skin.jpg";
    return file;
}

void StartDevice() {
    static bool started = false;
    if (started) return;
    started = true;
    const std::filesystem::path& home = fuzz::Homes().Fresh();
    sim::device::Config config;
    config.home = home;
    config.video = sim::device::Video::Headless;
    // Nothing is shown: the skin is drawn into the back buffer alone.
    sim::device::SetForTesting(config);
    DisplayScale = 1;
    LayoutSliders();
}

// The program answers a skin it cannot load with a message box; only
// pictures that load go on to the drawing.
bool Loads(const std::filesystem::path& file) {
    std::wstring path = file.wstring();
    HBITMAP picture = SHLoadImageFile(path.c_str());
    if (picture == nullptr) return false;
    DeleteObject(picture);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartDevice();
    fuzz::WriteFile(SkinFile(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (!Loads(SkinFile())) return 0;
    if (LoadSkin() != 1) std::abort();  // it loaded a moment ago
    DrawBackground();
    for (int i = 0; i < SliderCount; ++i) DrawKnob(i, KnobInBackBuffer);
    ReleaseSkin();
    return 0;
}
