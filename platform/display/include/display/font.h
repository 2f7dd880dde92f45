// Text as the device draws it: DejaVu Sans through FreeType, anti-aliased
// into 5-6-5 surfaces.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/surface.h"
#include "sim/ce_api.h"

namespace sim::display {

class Font {
  public:
    // The user-interface face at a pixel size; fonts live as long as the process.
    static Font& Ui(int pixelSize);
    ~Font();

    int Ascent() const { return ascent_; }
    int LineHeight() const { return lineHeight_; }
    int Measure(std::wstring_view text);
    // Draws one line with its top at y, clipped to `clip`.
    void Draw(Surface& target, int x, int y, std::wstring_view text, uint16_t colour,
              const RECT& clip);
    // Breaks text into lines no wider than `width`: at "\n", else at the
    // last space that fits, else inside a word too long for a line.
    std::vector<std::wstring> Wrap(std::wstring_view text, int width);

    struct Glyph;

  private:
    explicit Font(int pixelSize);
    const Glyph* Find(wchar_t c);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int ascent_ = 0;
    int lineHeight_ = 0;
};

}  // namespace sim::display
