/*
 * Draws the response curves into an in-memory cairo image and writes it as a PNG to an opened
 * destination. The decibel range is worked out from the points first, and the grid and both curves
 * map through that same range, so they line up. Drawing goes from back to front on one cairo
 * context, whose colour, dash and font size carry over from one helper to the next. The
 * destination is committed only after the whole PNG has been written.
 */
#include "plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "destination.h"

namespace mirelo_device {
namespace {

// Less the margins, the curves get an area 800 wide and 420 high; the labels sit in the margins.
constexpr int kWidth = 900, kHeight = 540;
constexpr double kLeft = 70, kRight = 30, kTop = 60, kBottom = 60;
constexpr double kLowHz = 20, kHighHz = 20000;
constexpr double kFloorDb = -60;  // where silence is drawn

struct Frame {
    double lowDb, highDb;
    // Equal ratios take equal widths: 20 Hz lands at 70, 200 Hz a third of the way at about 337,
    // 20 kHz at 870. `hz` must be above 0.
    double X(double hz) const {
        return kLeft +
               (kWidth - kLeft - kRight) * std::log10(hz / kLowHz) / std::log10(kHighHz / kLowHz);
    }
    // Larger decibels go up, so y shrinks: with -24..+24, 0 dB lands at 270. Values outside the
    // range stay on its edge.
    double Y(double db) const {
        db = std::clamp(db, lowDb, highDb);
        return kTop + (kHeight - kTop - kBottom) * (highDb - db) / (highDb - lowDb);
    }
};

// The dB range: whole multiples of 6 around both curves, at least -24..+24.
Frame FrameFor(const std::vector<sim::audio::ResponsePoint>& points) {
    double low = -24, high = 24;
    for (const auto& p : points) {
        for (double db : {p.midDb, p.sideDb}) {
            if (std::isinf(db)) continue;  // silence: no curve, a label instead
            db = std::max(db, kFloorDb);
            // Rounded outwards to the grid's step: -31 gives -36, +25 gives +30.
            low = std::min(low, std::floor(db / 6) * 6);
            high = std::max(high, std::ceil(db / 6) * 6);
        }
    }
    return Frame{low, high};
}

// `alignX` is the share of the text's width left of `x`: 0 starts there, 0.5 centres, 1 ends
// there; `y` is the baseline. The width is measured in the current font, so set the size before
// calling.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_advance * alignX, y);
    cairo_show_text(cr, text.c_str());
}

std::string HzLabel(double hz) {
    if (hz >= 1000) return std::to_string(static_cast<int>(hz / 1000)) + " kHz";
    return std::to_string(static_cast<int>(hz)) + " Hz";
}

void DrawGrid(cairo_t* cr, const Frame& f) {
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 13);
    // Starts below the axis so that 20 to 90 Hz get their lines; 10 Hz itself is skipped.
    for (double decade = 10; decade <= kHighHz; decade *= 10) {
        for (int k = 1; k <= 9; ++k) {
            double hz = decade * k;
            if (hz < kLowHz || hz > kHighHz) continue;
            cairo_set_source_rgb(cr, k == 1 ? 0.75 : 0.9, k == 1 ? 0.75 : 0.9, k == 1 ? 0.75 : 0.9);
            // The half pixel centres a line one unit wide on a pixel column, which keeps it sharp.
            cairo_move_to(cr, std::round(f.X(hz)) + 0.5, kTop);
            cairo_line_to(cr, std::round(f.X(hz)) + 0.5, kHeight - kBottom);
            cairo_stroke(cr);
        }
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    for (double hz : {20.0, 100.0, 1000.0, 10000.0, 20000.0}) {
        Text(cr, f.X(hz), kHeight - kBottom + 20, HzLabel(hz), 0.5);
    }
    // The range ends on multiples of 6, so the steps hit 0 exactly and the comparison below can
    // pick out that line.
    for (double db = f.lowDb; db <= f.highDb; db += 6) {
        double y = std::round(f.Y(db)) + 0.5;
        cairo_set_source_rgb(cr, db == 0 ? 0.55 : 0.85, db == 0 ? 0.55 : 0.85,
                             db == 0 ? 0.55 : 0.85);
        cairo_move_to(cr, kLeft, y);
        cairo_line_to(cr, kWidth - kRight, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        Text(cr, kLeft - 8, y + 4, (db > 0 ? "+" : "") + std::to_string(static_cast<int>(db)), 1);
    }
    Text(cr, kLeft - 8, kTop - 12, "dB", 1);
}

// Side is dashed over a solid mid, so that where the two are the same both
// still show.
void SetCurveStyle(cairo_t* cr, bool side) {
    static const double kDash[] = {9, 6};
    cairo_set_line_width(cr, 2.5);
    if (side) {
        cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
        cairo_set_dash(cr, kDash, 2, 0);
    } else {
        cairo_set_source_rgb(cr, 0.1, 0.35, 0.8);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

double DbOf(const sim::audio::ResponsePoint& p, bool side) {
    return side ? p.sideDb : p.midDb;
}

// A curve that is silence everywhere (a muted output) has no shape to draw.
bool Muted(const std::vector<sim::audio::ResponsePoint>& points, bool side) {
    // The negated test counts NaN as silent too, along with anything at or below the floor.
    return std::all_of(points.begin(), points.end(),
                       [&](const auto& p) { return !(DbOf(p, side) > kFloorDb); });
}

void DrawCurve(cairo_t* cr, const Frame& f, const std::vector<sim::audio::ResponsePoint>& points,
               bool side) {
    if (Muted(points, side)) return;
    SetCurveStyle(cr, side);
    for (size_t i = 0; i < points.size(); ++i) {
        // A silent point in an audible curve is raised to the floor, then held at the frame's
        // bottom edge by Y, so the line has no gap.
        double x = f.X(points[i].hz), y = f.Y(std::max(DbOf(points[i], side), kFloorDb));
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_stroke(cr);
    // The context is shared: a dash left on would show in later strokes.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Sets no font size of its own; it relies on the 13 that DrawGrid leaves.
void DrawLegend(cairo_t* cr, const std::vector<sim::audio::ResponsePoint>& points) {
    const char* names[] = {"mid (L = R)", "side (L = \u2212R)"};
    double x = kWidth - kRight - 190, y = kTop + 22;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_rectangle(cr, x - 10, y - 16, 185, 52);
    cairo_fill(cr);
    // `side` also indexes `names`, so mid must stay first there.
    for (bool side : {false, true}) {
        SetCurveStyle(cr, side);
        cairo_move_to(cr, x, y - 4);
        cairo_line_to(cr, x + 30, y - 4);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        Text(cr, x + 40, y, std::string(names[side]) + (Muted(points, side) ? ": muted" : ""), 0);
        y += 22;
    }
}

// Said across the plot where nothing is drawn because nothing is heard.
void DrawMutedNote(cairo_t* cr, const std::vector<sim::audio::ResponsePoint>& points) {
    // One muted curve is only marked in the legend; the note needs both.
    if (!Muted(points, false) || !Muted(points, true)) return;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_font_size(cr, 22);
    Text(cr, kWidth / 2.0, kHeight / 2.0, "muted: no sound reaches the output", 0.5);
}

void Draw(cairo_t* cr, const std::vector<sim::audio::ResponsePoint>& points,
          const std::string& settings) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    Frame f = FrameFor(points);
    DrawGrid(cr, f);
    DrawCurve(cr, f, points, false);
    DrawCurve(cr, f, points, true);
    DrawLegend(cr, points);
    DrawMutedNote(cr, points);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, 16);
    Text(cr, kWidth / 2.0, 30, "Codec response \u2014 " + settings, 0.5);
    cairo_set_font_size(cr, 13);
    Text(cr, kWidth / 2.0, kHeight - 18, "frequency", 0.5);
}

// Cairo hands over the PNG piece by piece; an error status returned here ends the writing and
// comes back from the stream call.
cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    return WriteAll(fd, reinterpret_cast<const char*>(data), length) ? CAIRO_STATUS_SUCCESS
                                                                     : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

bool PlotResponse(const std::string& file, const std::vector<sim::audio::ResponsePoint>& points,
                  const std::string& settings, std::string* error) {
    std::unique_ptr<Destination> destination = Destination::Open(file, nullptr, error);
    if (!destination) return false;
    // On failure cairo returns an inert surface, not null, and the PNG write below reports its
    // status.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    Draw(cr, points, settings);
    cairo_destroy(cr);
    int fd = destination->Fd();
    // Cleared so that a failure that sets no errno is reported in cairo's own words.
    errno = 0;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFd, &fd);
    cairo_surface_destroy(surface);
    // The text API keeps fonts cached for the life of the process; this
    // process draws once, so let them go (and leak checkers see no leak).
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, since cairo's cached fonts hold fontconfig objects.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = file + ": cannot be written (" +
                 (errno != 0 ? std::strerror(errno) : cairo_status_to_string(status)) + ")";
        return false;
    }
    return destination->Commit(error);
}

}  // namespace mirelo_device
