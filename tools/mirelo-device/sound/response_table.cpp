#include "response_table.h"

#include <cmath>
#include <cstdio>

namespace mirelo_device {
namespace {

std::string Db(double db) {
    if (std::isinf(db)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof(text), "%+.2f", db);
    return text;
}

}  // namespace

void PrintResponseTable(const std::string& settings,
                        const std::vector<sim::audio::ResponsePoint>& points) {
    std::printf("%s\n%8s %9s %9s\n", settings.c_str(), "Hz", "mid dB", "side dB");
    for (const sim::audio::ResponsePoint& p : points) {
        // Whole numbers without a point, 31.5 with one: printed the same way
        // by every C library (a width on %g is not, on Windows).
        const bool whole = p.hz == std::floor(p.hz);
        std::printf(whole ? "%8.0f %9s %9s\n" : "%8.1f %9s %9s\n", p.hz, Db(p.midDb).c_str(),
                    Db(p.sideDb).c_str());
    }
}

}  // namespace mirelo_device
