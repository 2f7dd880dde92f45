/*
 * Turns an output file's name, the rate and the input's sample format into the libsndfile format
 * to write. The input's subtype is first reduced to a depth, the table entry for the extension
 * turns that depth into a format, and the result must then pass the rate lists and libsndfile's
 * own check. One table serves the list of extensions, the test of a name and the choice of format,
 * so the three agree. The functions at the end give a WAV subtype's size in bytes and in header
 * terms.
 */
#include "sound_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace mirelo_device {
namespace {

// How finely a sample format holds a sample, coarsest first.
enum class Depth { Eight, Sixteen, TwentyFour, ThirtyTwo, Float, Double };

// The lossy codings count as Float because they decode to fractional values, not to steps of a
// fixed size: an MP3 input gives a 32-bit float WAV, or a 24-bit FLAC. 20-bit ALAC goes up to 24
// bits so that no bits are lost.
Depth DepthOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8:
            return Depth::Eight;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
            return Depth::TwentyFour;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return Depth::ThirtyTwo;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return Depth::Float;
        case SF_FORMAT_DOUBLE:
            return Depth::Double;
        default:  // 16-bit, and the companded and ADPCM codings that decode to it
            return Depth::Sixteen;
    }
}

int WavSubtype(Depth depth) {
    switch (depth) {
        case Depth::Eight:
            return SF_FORMAT_PCM_U8;
        case Depth::Sixteen:
            return SF_FORMAT_PCM_16;
        case Depth::TwentyFour:
            return SF_FORMAT_PCM_24;
        case Depth::ThirtyTwo:
            return SF_FORMAT_PCM_32;
        case Depth::Float:
            return SF_FORMAT_FLOAT;
        case Depth::Double:
            return SF_FORMAT_DOUBLE;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new depth is not handled.
    return SF_FORMAT_FLOAT;
}

// FLAC holds whole numbers only, so everything finer than 16 bits, floats included, becomes
// 24-bit.
int FlacSubtype(Depth depth) {
    if (depth == Depth::Eight) return SF_FORMAT_PCM_S8;
    return depth == Depth::Sixteen ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
}

// The lambdas in the table capture nothing, which is what lets them convert to this plain function
// pointer.
struct Known {
    const char* extension;
    int (*format)(Depth);
};

// Extensions here must be lower case and keep their dot, since they are compared with a lowered
// path extension.
const std::vector<Known>& KnownFormats() {
    static const std::vector<Known> known = {
        {".wav", [](Depth d) { return SF_FORMAT_WAV | WavSubtype(d); }},
        {".flac", [](Depth d) { return SF_FORMAT_FLAC | FlacSubtype(d); }},
        {".ogg", [](Depth) { return SF_FORMAT_OGG | SF_FORMAT_VORBIS; }},
        {".opus", [](Depth) { return SF_FORMAT_OGG | SF_FORMAT_OPUS; }},
        {".mp3", [](Depth) { return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; }},
    };
    return known;
}

std::string Lowered(std::string text) {
    // std::tolower is undefined for negative values, so each byte passes through unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The rates the lossy codings take, where they do not take all.
bool RateFits(int format, int rate, std::string* rates) {
    static const std::vector<int> kOpus = {8000, 12000, 16000, 24000, 48000};
    static const std::vector<int> kMpeg = {8000,  11025, 12000, 16000, 22050,
                                           24000, 32000, 44100, 48000};
    const std::vector<int>* allowed = nullptr;
    // Opus is told by its subtype because it shares the Ogg container with Vorbis, which has no
    // list here. MPEG is told by its container. With neither, `allowed` stays null and the rate
    // passes.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) allowed = &kOpus;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) allowed = &kMpeg;
    if (allowed == nullptr || std::find(allowed->begin(), allowed->end(), rate) != allowed->end()) {
        return true;
    }
    // Appends to `rates`, so the caller passes it in empty; it is filled only on refusal.
    for (int r : *allowed) *rates += (rates->empty() ? "" : ", ") + std::to_string(r);
    return false;
}

}  // namespace

std::string KnownOutputExtensions() {
    std::string list;
    for (const Known& k : KnownFormats())
        list += (list.empty() ? "" : ", ") + std::string(k.extension);
    return list;
}

// Only the last extension counts, in either case: "take.1.WAV" passes as ".wav". A file named just
// ".wav" has no extension to std::filesystem and is refused.
bool KnownOutputExtension(const std::string& out) {
    const std::string extension = Lowered(std::filesystem::path(out).extension().string());
    return std::any_of(KnownFormats().begin(), KnownFormats().end(),
                       [&](const Known& k) { return extension == k.extension; });
}

// An unknown extension leaves `info` untouched; the later refusals leave the rejected format in
// it, so it is to be used only after true.
bool OutputFormatFor(const std::string& out, int rate, int inSubtype, SF_INFO* info,
                     std::string* error) {
    const std::string extension = Lowered(std::filesystem::path(out).extension().string());
    auto known = std::find_if(KnownFormats().begin(), KnownFormats().end(),
                              [&](const Known& k) { return extension == k.extension; });
    if (known == KnownFormats().end()) {
        *error = "the name must end in one of " + KnownOutputExtensions() +
                 ", which say the format to write";
        return false;
    }
    *info = SF_INFO{};
    info->samplerate = rate;
    // Two channels even for a mono input, which SoundInput hands out as stereo.
    info->channels = 2;
    info->format = known->format(DepthOf(inSubtype));
    std::string rates;
    if (!RateFits(info->format, rate, &rates)) {
        *error = extension.substr(1) + " takes only " + rates + " Hz, not " + std::to_string(rate) +
                 " Hz";
        return false;
    }
    // Comes last because the check looks at rate, channels and format together, and so needs all
    // three filled in.
    if (!sf_format_check(info)) {
        *error = "this build of libsndfile does not write " + extension.substr(1);
        return false;
    }
    return true;
}

int WavSampleBytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// 24-bit gives {24, false} and 32-bit float {32, true}; a subtype of no known size gives 0 bits.
sim::audio::WavSamples WavSamplesOf(int subtype) {
    return sim::audio::WavSamples{8 * WavSampleBytes(subtype),
                                  subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE};
}

}  // namespace mirelo_device
