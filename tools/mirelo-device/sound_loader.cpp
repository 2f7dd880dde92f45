// play, render and response in the tool itself: each loads the module that
// holds the verbs of sound on its first call and runs the verb there, so a
// call of any other verb never loads the sound-file and plotting libraries.
#include <filesystem>
#include <string>

#include "core/module.h"
#include "sound/sound_verbs.h"

namespace mirelo_device {
namespace {

struct Loaded {
    const SoundVerbs* verbs = nullptr;
    std::string error;
};

Loaded Load() {
    std::filesystem::path path = sim::ModulePath(MIRELO_SOUND_MODULE_NAME, MIRELO_SOUND_MODULE_DIR);
    std::string reason;
    void* entry = sim::LoadModuleEntry(path, MIRELO_SOUND_VERBS_ENTRY, &reason);
    if (entry == nullptr && !reason.empty()) {
        return {nullptr, "the verbs of sound cannot be loaded (" + reason + ")"};
    }
    using Entry = const SoundVerbs* (*)();
    const SoundVerbs* verbs = entry ? reinterpret_cast<Entry>(entry)() : nullptr;
    if (verbs == nullptr || verbs->size != sizeof(SoundVerbs)) {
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
