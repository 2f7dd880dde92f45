// Block copies between DCs. Every copy is clipped to both surfaces: a
// destination pixel whose source pixel lies outside the source is left as it
// was. Equal-size copies go row by row through the fast row routines;
// StretchBlt picks the nearest source pixel, source x = sx + dx * sw / dw.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "objects.h"
#include "raster.h"

namespace sim::gdi {
namespace {

struct Span {
    int begin = 0;  // offsets from the copy's corner, end excluded
    int end = 0;
    int Length() const { return end - begin; }
};

// The offsets i in [0, length) for which both dstStart + i and srcStart + i
// fall inside their surfaces.
Span ClipEqual(int64_t dstStart, int64_t srcStart, int64_t length, int64_t dstLimit,
               int64_t srcLimit) {
    int64_t begin = std::max(std::max<int64_t>(0, -dstStart), -srcStart);
    int64_t end = std::min(std::min(length, dstLimit - dstStart), srcLimit - srcStart);
    if (end <= begin) return {};
    return {static_cast<int>(begin), static_cast<int>(end)};
}

// For a stretching copy along one axis: the destination offsets that are
// written and, for each, the source coordinate it is taken from. The mapping
// never decreases, so the offsets that land inside the source are one run.
struct AxisMap {
    int first = 0;
    std::vector<int> source;
    int step = 0;  // when source[k] = source[0] + k * step exactly; 0 otherwise
};

AxisMap MapAxis(int64_t dstStart, int64_t dstLength, int64_t dstLimit, int64_t srcStart,
                int64_t srcLength, int64_t srcLimit) {
    AxisMap map;
    int64_t begin = std::max<int64_t>(0, -dstStart);
    int64_t end = std::min<int64_t>(dstLength, dstLimit - dstStart);
    for (int64_t i = begin; i < end; ++i) {
        int64_t s = srcStart + i * srcLength / dstLength;
        if (s < 0 || s >= srcLimit) {
            if (map.source.empty()) continue;
            break;
        }
        if (map.source.empty()) map.first = static_cast<int>(i);
        map.source.push_back(static_cast<int>(s));
    }
    if (srcLength > 0 && srcLength % dstLength == 0) {
        map.step = static_cast<int>(srcLength / dstLength);
    }
    return map;
}

std::optional<Rop> RopFromCode(DWORD code) {
    switch (code) {
        case SRCCOPY:
            return Rop::Copy;
        case SRCAND:
            return Rop::And;
        case SRCPAINT:
            return Rop::Or;
        default:
            return std::nullopt;
    }
}

// What one copy works on, resolved from the handles under the lock.
struct Job {
    Surface* destination = nullptr;
    const Surface* source = nullptr;
    RowPlan plan;
    ChangeListener changed;  // a surface DC's, copied: it is told outside the lock
};

bool Resolve(HDC dest, HDC source, DWORD code, Job* job) {
    Dc* destDc = FindDc(dest);
    Dc* sourceDc = FindDc(source);
    auto rop = RopFromCode(code);
    if (!destDc || !sourceDc || !rop) return false;
    // Each bitmap is looked up once: the surfaces come from what was found.
    Bitmap* written = SelectedBitmap(destDc);
    Bitmap* read = SelectedBitmap(sourceDc);
    job->destination = destDc->IsSurfaceDc() ? destDc->external
                       : written             ? &written->surface
                                             : nullptr;
    job->source = sourceDc->IsSurfaceDc() ? sourceDc->external : read ? &read->surface : nullptr;
    if (!job->destination || !job->source) return false;

    PixelFormat from = job->source->format, to = job->destination->format;
    job->plan.source = from;
    job->plan.destination = to;
    job->plan.rop = *rop;
    // Colours take part only where a copy goes to or from monochrome.
    if (to == PixelFormat::Mono1 && from != PixelFormat::Mono1) {
        job->plan.sourceKey = ColourAtDepth(sourceDc->background, from);
    }
    if (from == PixelFormat::Mono1 && to != PixelFormat::Mono1) {
        job->plan.monoOne = ColourAtDepth(destDc->background, to);
        job->plan.monoZero = ColourAtDepth(destDc->text, to);
    }
    if (destDc->IsSurfaceDc()) job->changed = destDc->changed;

    if (read != nullptr && read != written && from != to && to != PixelFormat::Mono1) {
        job->source = &read->ConvertedFor(job->plan);
        job->plan.source = to;
    }
    if (written != nullptr) ++written->version;
    return true;
}

// Copying within one surface reads from a snapshot, so that overlapping
// rectangles come out as if the source had been read first.
void DetachOverlappingSource(Job* job, std::optional<Surface>* snapshot) {
    if (job->source != job->destination) return;
    snapshot->emplace(*job->source);
    job->source = &**snapshot;
}

uint32_t* Scratch(size_t pixels) {
    thread_local std::vector<uint32_t> buffer;
    if (buffer.size() < pixels) buffer.resize(pixels);
    return buffer.data();
}

uint8_t* GatherBuffer(size_t pixels) {
    thread_local std::vector<uint32_t> buffer;
    if (buffer.size() < pixels) buffer.resize(pixels);
    return reinterpret_cast<uint8_t*>(buffer.data());
}

// Whole rows between surfaces of one width and format are one run of bytes.
bool CopyWholeRows(Job& job, int y, int sy, Span cols, Span rows) {
    const Surface& from = *job.source;
    Surface& to = *job.destination;
    if (job.plan.rop != Rop::Copy || from.format != to.format || from.width != to.width ||
        cols.begin != 0 || cols.end != to.width) {
        return false;
    }
    std::memcpy(to.RowBytes(y + rows.begin), from.RowBytes(sy + rows.begin),
                to.Stride() * rows.Length());
    return true;
}

void CopyEqual(Job& job, int x, int y, int sx, int sy, Span cols, Span rows) {
    if (x == 0 && sx == 0 && CopyWholeRows(job, y, sy, cols, rows)) return;
    const Surface& from = *job.source;
    Surface& to = *job.destination;
    RowBlock block;
    block.source = from.RowBytes(sy + rows.begin) +
                   static_cast<size_t>(sx + cols.begin) * from.BytesPerPixel();
    block.sourceStride = from.Stride();
    block.destination =
        to.RowBytes(y + rows.begin) + static_cast<size_t>(x + cols.begin) * to.BytesPerPixel();
    block.destinationStride = to.Stride();
    block.count = cols.Length();
    block.rows = rows.Length();
    BlitRows(job.plan, block, Scratch(block.count));
}

void CopyStretched(Job& job, int x, int y, const AxisMap& cols, const AxisMap& rows) {
    const Surface& from = *job.source;
    Surface& to = *job.destination;
    int count = static_cast<int>(cols.source.size());
    uint32_t* scratch = Scratch(count);
    uint8_t* picked = GatherBuffer(count);
    size_t toOffset = static_cast<size_t>(x + cols.first) * to.BytesPerPixel();
    for (size_t k = 0; k < rows.source.size(); ++k) {
        const uint8_t* line = from.RowBytes(rows.source[k]);
        if (cols.step > 0) {
            GatherEvenly(from.format, line, cols.source[0], cols.step, count, picked);
        } else {
            GatherRow(from.format, line, cols.source.data(), count, picked);
        }
        int row = y + rows.first + static_cast<int>(k);
        BlitRow(job.plan, picked, to.RowBytes(row) + toOffset, count, scratch);
    }
}

void Report(const Job& job, const RECT& written) {
    job.changed(written);
}

}  // namespace
}  // namespace sim::gdi

using namespace sim::gdi;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    Job job;
    std::optional<sim::Surface> snapshot;
    RECT written;
    {
        auto lock = LockObjects();
        if (!Resolve(dest, source, rop, &job) || width < 0 || height < 0) return FALSE;
        Span cols = ClipEqual(x, sourceX, width, job.destination->width, job.source->width);
        Span rows = ClipEqual(y, sourceY, height, job.destination->height, job.source->height);
        if (cols.Length() == 0 || rows.Length() == 0) return TRUE;
        written = RECT{x + cols.begin, y + rows.begin, x + cols.end, y + rows.end};
        DetachOverlappingSource(&job, &snapshot);
        CopyEqual(job, x, y, sourceX, sourceY, cols, rows);
    }
    // Told outside the lock: the listener may well draw or ask GDI itself.
    Report(job, written);
    return TRUE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    if (width == sourceWidth && height == sourceHeight) {
        return BitBlt(dest, x, y, width, height, source, sourceX, sourceY, rop);
    }
    Job job;
    std::optional<sim::Surface> snapshot;
    RECT written;
    {
        auto lock = LockObjects();
        if (!Resolve(dest, source, rop, &job)) return FALSE;
        if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) return FALSE;
        if (width == 0 || height == 0) return TRUE;
        AxisMap cols =
            MapAxis(x, width, job.destination->width, sourceX, sourceWidth, job.source->width);
        AxisMap rows =
            MapAxis(y, height, job.destination->height, sourceY, sourceHeight, job.source->height);
        if (cols.source.empty() || rows.source.empty()) return TRUE;
        int left = x + cols.first, top = y + rows.first;
        written = RECT{left, top, left + static_cast<int>(cols.source.size()),
                       top + static_cast<int>(rows.source.size())};
        DetachOverlappingSource(&job, &snapshot);
        CopyStretched(job, x, y, cols, rows);
    }
    Report(job, written);
    return TRUE;
}
