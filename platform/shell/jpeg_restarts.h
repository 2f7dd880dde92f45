// Cutting a JPEG at its restart markers. At a restart marker the entropy
// coder starts afresh (its bits aligned to a byte, every DC prediction at
// zero), so the rows between two markers decode without the data before
// them. A band of such rows, given the file's header with the band's height,
// is a picture of its own that any decoder reads as it would read those rows
// of the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::image {

// Where the file can be cut: found only when its one scan starts after the
// header, the restart interval spans whole rows of 8-pixel blocks, and every
// marker the interval calls for is there, numbered in turn.
struct RestartMap {
    size_t heightAt = 0;        // offset of the frame header's 16-bit height
    size_t dataAt = 0;          // where the entropy-coded data starts
    int rowsPerInterval = 0;    // picture rows between two markers
    std::vector<size_t> after;  // offset just after each restart marker
};

// False when the file cannot be cut so: the caller decodes it some other way.
// `height` is the picture's, from its header; `width` its width.
bool FindRestarts(const uint8_t* data, size_t size, int width, int height, RestartMap* map);

// How many intervals the map holds.
inline int IntervalCount(const RestartMap& map) {
    return static_cast<int>(map.after.size()) + 1;
}

// The picture of intervals [first, end): the header with the band's height,
// the intervals' data with their markers numbered from 0, and the file's end
// for the last band, an end-of-image marker for any other.
std::vector<uint8_t> BandPicture(const uint8_t* data, size_t size, const RestartMap& map,
                                 int pictureHeight, int first, int end);

}  // namespace sim::image
