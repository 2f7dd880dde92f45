// The format tags of the WAV files the device writes and the Windows tool reads.
#pragma once

#include <cstdint>

namespace sim::audio::wav {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The extensible form names its samples' kind by an identifier: the plain
// form's tag in two bytes, then this tail, the same for PCM and float.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace sim::audio::wav
