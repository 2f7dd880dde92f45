// BMP skins: a picture file as SHLoadImageFile would hand it to its decoder.
#include "image_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CheckDecoder(sim::image::DecodeBmp, data, size);
    return 0;
}
