// Sound files as `mirelo-device render` reads them: the input is written as
// IN in a fresh home and rendered through the codec into OUT, at fixed
// settings. Whatever IN holds, render ends with 0 and a whole OUT, or with 1
// and no OUT; never a crash.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "scratch_home.h"
#include "tool.h"

namespace {

void KeepDevice() {}  // the scratch home is already in force

// Bass +4, treble -2, 3D 2, headphones at full, both channels at full.
constexpr const char* kRecord = "000102040efe020800";
constexpr const char* kVolume = "ffffffff";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& home = fuzz::Homes().Fresh();
    const std::filesystem::path in = home / "in", out = home / "out.wav";
    fuzz::WriteFile(in, std::string_view(reinterpret_cast<const char*>(data), size));
    int code = mirelo_device::RunCommand({"render", in.string(), out.string(), kRecord, kVolume},
                                         KeepDevice);
    std::error_code ec;
    bool written = std::filesystem::exists(out, ec);
    if ((code == 0) != written || (code != 0 && code != 1)) std::abort();
    return 0;
}
