#include "jpeg_restarts.h"

#include <cstring>

namespace sim::image {
namespace {

constexpr uint8_t kTemporary = 0x01;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kRestartInterval = 0xDD;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr int kRestartNumbers = 8;

bool IsRestart(uint8_t marker) {
    return marker >= kFirstRestart && marker < kFirstRestart + kRestartNumbers;
}

// Huffman-coded frames, baseline or extended, are the ones cut; progressive,
// lossless, hierarchical and arithmetic-coded ones are not.
bool IsHuffmanFrame(uint8_t marker) {
    return marker == 0xC0 || marker == 0xC1;
}
bool IsOtherFrame(uint8_t marker) {
    return marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

unsigned Word(const uint8_t* p) {
    return (unsigned{p[0]} << 8) | p[1];
}

struct Segments {
    size_t heightAt = 0;
    size_t dataAt = 0;
    unsigned interval = 0;  // in blocks of 8 by 8 pixels (one scan of full-resolution components)
};

// The segments before the scan, each bounded by the file.
bool ReadSegments(const uint8_t* data, size_t size, Segments* s) {
    if (size < 2 || data[0] != 0xFF || data[1] != kStartOfImage) return false;
    size_t at = 2;
    for (;;) {
        if (at >= size || data[at] != 0xFF) return false;
        while (at < size && data[at] == 0xFF) ++at;  // fill bytes before a marker
        if (at >= size) return false;
        uint8_t marker = data[at++];
        // Markers without a length have no place here; nor do frames not cut.
        if (marker == 0x00 || marker == kTemporary || marker == kStartOfImage ||
            marker == kEndOfImage || IsRestart(marker) || IsOtherFrame(marker)) {
            return false;
        }
        if (size - at < 2) return false;
        size_t length = Word(data + at);
        if (length < 2 || length > size - at) return false;
        if (IsHuffmanFrame(marker)) {
            if (length < 7 || s->heightAt != 0) return false;
            s->heightAt = at + 3;  // after the length and the sample precision
        } else if (marker == kRestartInterval) {
            if (length != 4) return false;
            s->interval = Word(data + at + 2);
        } else if (marker == kStartOfScan) {
            s->dataAt = at + length;
            return s->heightAt != 0;
        }
        at += length;
    }
}

// The offsets just after each restart marker of the scan, up to `most` of
// them; false when one is out of turn or there are more.
bool ListRestarts(const uint8_t* data, size_t size, size_t from, size_t most,
                  std::vector<size_t>* after) {
    size_t at = from;
    while (at + 1 < size) {
        const void* found = std::memchr(data + at, 0xFF, size - at - 1);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
        uint8_t next = data[at + 1];
        if (next == 0x00) {  // a coded 0xFF byte
            at += 2;
            continue;
        }
        if (next == 0xFF) {  // fill before a marker
            ++at;
            continue;
        }
        if (!IsRestart(next)) break;  // the scan ends
        if (next - kFirstRestart != static_cast<int>(after->size() % kRestartNumbers)) return false;
        if (after->size() == most) return false;
        at += 2;
        after->push_back(at);
    }
    return true;
}

}  // namespace

bool FindRestarts(const uint8_t* data, size_t size, int width, int height, RestartMap* map) {
    Segments s;
    if (width <= 0 || height <= 0 || !ReadSegments(data, size, &s)) return false;
    if (Word(data + s.heightAt) != static_cast<unsigned>(height)) return false;
    unsigned blocksAcross = (static_cast<unsigned>(width) + 7) / 8;
    unsigned blockRows = (static_cast<unsigned>(height) + 7) / 8;
    if (s.interval == 0 || s.interval % blocksAcross != 0) return false;
    unsigned blockRowsPerInterval = s.interval / blocksAcross;
    size_t intervals = (blockRows + blockRowsPerInterval - 1) / blockRowsPerInterval;
    map->after.clear();
    if (!ListRestarts(data, size, s.dataAt, intervals - 1, &map->after)) return false;
    if (map->after.size() != intervals - 1) return false;
    map->heightAt = s.heightAt;
    map->dataAt = s.dataAt;
    map->rowsPerInterval = static_cast<int>(blockRowsPerInterval * 8);
    return true;
}

std::vector<uint8_t> BandPicture(const uint8_t* data, size_t size, const RestartMap& map,
                                 int pictureHeight, int first, int end) {
    bool last = end == IntervalCount(map);
    int top = first * map.rowsPerInterval;
    int bottom = last ? pictureHeight : end * map.rowsPerInterval;
    size_t begin = first == 0 ? map.dataAt : map.after[first - 1];
    // A band that ends before the picture stops before the marker that
    // starts the next one.
    size_t stop = last ? size : map.after[end - 1] - 2;
    std::vector<uint8_t> picture;
    picture.reserve(map.dataAt + (stop - begin) + 2);
    picture.assign(data, data + map.dataAt);
    picture[map.heightAt] = static_cast<uint8_t>((bottom - top) >> 8);
    picture[map.heightAt + 1] = static_cast<uint8_t>(bottom - top);
    picture.insert(picture.end(), data + begin, data + stop);
    for (int k = first; k + 1 < end; ++k) {
        size_t number = map.dataAt + (map.after[k] - 1 - begin);
        picture[number] = static_cast<uint8_t>(kFirstRestart + (k - first) % kRestartNumbers);
    }
    if (!last) {
        picture.push_back(0xFF);
        picture.push_back(kEndOfImage);
    }
    return picture;
}

}  // namespace sim::image
