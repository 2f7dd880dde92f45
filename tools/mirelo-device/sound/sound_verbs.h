// The verbs of sound (play, render, response) live in a module of their own
// with the libraries only they use: sound files, the plot, the platform's
// audio. The tool loads it when one of them runs (loader.cpp); the module
// hands back this table (table.cpp). Both sides are built together, so the
// table holds plain C++ calls.
#pragma once

#include <cstddef>

#include "tool.h"

namespace mirelo_device {

#define MIRELO_SOUND_VERBS_ENTRY "mirelo_device_sound_verbs"

struct SoundVerbs {
    size_t size;  // sizeof(SoundVerbs) as the module was built
    int (*play)(const Args& args);
    int (*render)(const Args& args);
    int (*response)(const Args& args);
};

}  // namespace mirelo_device
