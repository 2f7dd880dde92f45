// play, render and response in the tool itself: each loads the module that
// holds the verbs of sound on its first call and runs the verb there, so a
// call of any other verb never loads the sound-file and plotting libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "sound/sound_verbs.h"

namespace mirelo_device {
namespace {

struct Loaded {
    const SoundVerbs* verbs = nullptr;
    std::string error;
};

// What the loader said of the last failure; dlerror() may say nothing.
std::string LoaderError() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

// Beside the tool, or where the build put it for a tool run from elsewhere.
std::filesystem::path ModulePath() {
    std::error_code ignored;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    std::filesystem::path beside = self.parent_path() / MIRELO_SOUND_MODULE_NAME;
    if (!self.empty() && access(beside.c_str(), F_OK) == 0) return beside;
    return std::filesystem::path(MIRELO_SOUND_MODULE_DIR) / MIRELO_SOUND_MODULE_NAME;
}

Loaded Load() {
    std::filesystem::path path = ModulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return {nullptr, "the verbs of sound cannot be loaded (" + LoaderError() + ")"};
    }
    using Entry = const SoundVerbs* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, MIRELO_SOUND_VERBS_ENTRY));
    const SoundVerbs* verbs = entry ? entry() : nullptr;
    if (verbs == nullptr || verbs->size != sizeof(SoundVerbs)) {
        dlclose(module);
        return {nullptr, path.string() + " is not the module of this build's verbs of sound"};
    }
    return {verbs, {}};
}

int Run(int (*SoundVerbs::*verb)(const Args&), const Args& args) {
    static const Loaded loaded = Load();
    if (loaded.verbs == nullptr) return Fail(loaded.error);
    return (loaded.verbs->*verb)(args);
}

}  // namespace

int Play(const Args& args) {
    return Run(&SoundVerbs::play, args);
}
int Render(const Args& args) {
    return Run(&SoundVerbs::render, args);
}
int Response(const Args& args) {
    return Run(&SoundVerbs::response, args);
}

}  // namespace mirelo_device
