// The module's one exported symbol: its verbs.
#include "sound/sound_verbs.h"

extern "C" __attribute__((visibility("default"))) const mirelo_device::SoundVerbs*
mirelo_device_sound_verbs() {
    // Static, so the pointer handed back outlives the call; the loader compares the leading size
    // with its own.
    static const mirelo_device::SoundVerbs verbs = {
        sizeof(mirelo_device::SoundVerbs),
        mirelo_device::Play,
        mirelo_device::Render,
        mirelo_device::Response,
    };
    return &verbs;
}
