// The debug output: where a handheld's debugger would show the text, the
// simulated device writes it to standard error, as UTF-8 and as it is.
#include <cstdio>
#include <string>

#include "core/text.h"
#include "sim/ce_api.h"

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr) return;
    std::string bytes = sim::ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}
