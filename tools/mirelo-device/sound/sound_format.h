// The sound formats render writes, chosen by OUT's extension.
#pragma once

#include <sndfile.h>

#include <string>

#include "audio/wav_header.h"

namespace mirelo_device {

// ".wav, .flac, .ogg, .opus, .mp3": the extensions OUT may end in.
std::string KnownOutputExtensions();
// Whether OUT's name ends in one of them.
bool KnownOutputExtension(const std::string& out);

// The format for OUT at IN's rate from IN's sample format (a libsndfile
// subtype): a WAV keeps IN's samples where it can hold them; the other
// containers take the sample format of theirs nearest to IN's. False, with
// `error` saying why, for an extension not known or a rate the format
// cannot carry.
bool OutputFormatFor(const std::string& out, int rate, int inSubtype, SF_INFO* info,
                     std::string* error);

// The WAV sample formats render writes itself, as libsndfile's subtypes:
// 8-bit unsigned, 16, 24 and 32-bit whole numbers, 32 and 64-bit floats.
// Bytes one sample takes; 0 for any other.
int WavSampleBytes(int subtype);
// The header's terms for a subtype (wav_header.h).
sim::audio::WavSamples WavSamplesOf(int subtype);

}  // namespace mirelo_device
