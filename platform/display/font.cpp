/*
 * Turns text into blended pixels, keeping one Font per pixel size and, inside each, a cache of
 * rendered glyphs. Measuring, drawing and wrapping all go through Find, which renders a character
 * on first use, so they agree on every advance. When FreeType or the face can't be loaded, a Font
 * still works with estimated metrics and blank glyphs, so layout goes on without visible text. The
 * caches are filled without any locking.
 */
#include "display/font.h"
#include "core/program.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace sim::display {
namespace {

constexpr const char* kFacePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Initialised once, on first use; a failure is remembered as null and not tried again.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();
    return library;
}

// Mixes each channel in its own 5 or 6 bits, truncating: black under a full 31 at alpha 128 gives
// 31 * 128 / 255 = 15. Full coverage returns the text colour directly.
uint16_t Blend(uint16_t under, uint16_t over, unsigned alpha) {
    if (alpha >= 255) return over;
    auto mix = [alpha](unsigned a, unsigned b) { return (a * (255 - alpha) + b * alpha) / 255; };
    unsigned r = mix((under >> 11) & 0x1F, (over >> 11) & 0x1F);
    unsigned g = mix((under >> 5) & 0x3F, (over >> 5) & 0x3F);
    unsigned b = mix(under & 0x1F, over & 0x1F);
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

}  // namespace

struct Font::Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;  // from the line's top to the bitmap's first row
    int width = 0;
    int rows = 0;
    // One byte of coverage per pixel, width * rows in all, with no padding between rows.
    std::vector<uint8_t> coverage;
};

struct Font::Impl {
    FT_Face face = nullptr;
    int pixelSize = 0;
    // A std::map keeps its elements in place as others are added, so the pointers Find returns
    // stay valid while the Font lives.
    std::map<wchar_t, Glyph> glyphs;
};

Font& Font::Ui(int pixelSize) {
    static std::map<int, std::unique_ptr<Font>> fonts;
    // Sizes are clamped before the lookup, so 200 and 300 share one Font.
    pixelSize = std::clamp(pixelSize, 6, 200);
    auto& slot = fonts[pixelSize];
    if (!slot) slot.reset(new Font(pixelSize));
    return *slot;
}

Font::~Font() {
    if (impl_->face) FT_Done_Face(impl_->face);
}

Font::Font(int pixelSize) : impl_(std::make_unique<Impl>()) {
    impl_->pixelSize = pixelSize;
    FT_Library lib = Library();
    if (lib == nullptr || FT_New_Face(lib, kFacePath, 0, &impl_->face) != 0) {
        static bool warned = false;
        if (!warned)
            std::fprintf(stderr, "%s: cannot load the font %s\n", sim::ProgramName(), kFacePath);
        warned = true;
        // The destructor and Find both test this pointer, so it must be null after a failed load.
        // The metrics below are then estimates: size 20 gives an ascent of 16 and a line height of
        // 24.
        impl_->face = nullptr;
        ascent_ = pixelSize * 4 / 5;
        lineHeight_ = pixelSize * 6 / 5;
        return;
    }
    FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(pixelSize));
    const FT_Size_Metrics& m = impl_->face->size->metrics;
    // FreeType gives these metrics in 1/64 pixel; the shift drops the fraction.
    ascent_ = static_cast<int>(m.ascender >> 6);
    lineHeight_ = static_cast<int>(m.height >> 6);
}

// A character that fails to load is cached too, as a blank half the pixel size wide, so it is
// tried only once.
const Font::Glyph* Font::Find(wchar_t c) {
    auto it = impl_->glyphs.find(c);
    if (it != impl_->glyphs.end()) return &it->second;
    Glyph g;
    g.advance = impl_->pixelSize / 2;
    FT_Face face = impl_->face;
    if (face && FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) == 0) {
        FT_GlyphSlot slot = face->glyph;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.left = slot->bitmap_left;
        // bitmap_top counts upwards from the baseline, while Glyph counts down from the line's
        // top: ascent 19 and bitmap_top 14 give 5.
        g.top = ascent_ - slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y) {
            // The slot's bitmap is overwritten by the next load, so it is copied. Rows are pitch
            // bytes apart, which can be more than the width.
            const unsigned char* src = slot->bitmap.buffer + y * slot->bitmap.pitch;
            std::copy(src, src + g.width, g.coverage.begin() + static_cast<size_t>(y) * g.width);
        }
    }
    return &impl_->glyphs.emplace(c, std::move(g)).first->second;
}

int Font::Measure(std::wstring_view text) {
    int width = 0;
    for (wchar_t c : text) width += Find(c)->advance;
    return width;
}

void Font::Draw(Surface& target, int x, int y, std::wstring_view text, uint16_t colour,
                const RECT& clip) {
    int left = std::max<int>(0, clip.left);
    int top = std::max<int>(0, clip.top);
    int right = std::min<int>(target.width, clip.right);
    int bottom = std::min<int>(target.height, clip.bottom);
    long long pen = x;  // wide, so that a long text far right cannot overflow
    for (wchar_t c : text) {
        const Glyph* g = Find(c);
        for (int gy = 0; gy < g->rows; ++gy) {
            long long ty = static_cast<long long>(y) + g->top + gy;
            if (ty < top || ty >= bottom) continue;
            uint16_t* row = target.Row565(static_cast<int>(ty));
            for (int gx = 0; gx < g->width; ++gx) {
                long long tx = pen + g->left + gx;
                if (tx < left || tx >= right) continue;
                unsigned alpha = g->coverage[static_cast<size_t>(gy) * g->width + gx];
                if (alpha != 0) row[tx] = Blend(row[tx], colour, alpha);
            }
        }
        pen += g->advance;
    }
}

std::vector<std::wstring> Font::Wrap(std::wstring_view text, int width) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // The test includes text.size(), so empty text gives one empty line and a final newline adds
    // an empty last line.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring_view paragraph = text.substr(
            start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        std::wstring line;
        int lineWidth = 0;
        size_t lastSpace = std::wstring::npos;
        for (wchar_t c : paragraph) {
            int advance = Find(c)->advance;
            // A space never forces a break and may hang past the width. The check for an empty
            // line puts at least one character on each line, however narrow the width. With
            // advances of 10 and width 50, "ab cdef" overflows at "e": "ab" is pushed, and "cd" is
            // carried over to become "cdef".
            if (lineWidth + advance > width && !line.empty() && c != L' ') {
                std::wstring rest;
                if (lastSpace != std::wstring::npos) {
                    rest = line.substr(lastSpace + 1);
                    line.erase(lastSpace);
                }
                lines.push_back(line);
                line = rest;
                lineWidth = Measure(line);
                // The carried text starts after the last space, so it holds none.
                lastSpace = std::wstring::npos;
            }
            if (c == L' ') lastSpace = line.size();
            line += c;
            lineWidth += advance;
        }
        lines.push_back(line);
        if (end == std::wstring_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace sim::display
