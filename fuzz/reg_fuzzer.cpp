// .reg text given to `mirelo-device reg-import`. An import either fails with a
// one-line message and changes nothing, or succeeds; what it stored then
// reads back as an intact hive (a hive the reader refused would be set aside
// whole), exports, and that export imports into an empty registry and
// exports again unchanged.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "registry/hive.h"
#include "registry/registry_store.h"
#include "scratch_home.h"

namespace {

bool HiveReadsBack() {
    std::ifstream in(sim::registry::HiveFile(), std::ios::binary);
    if (!in.is_open()) return true;  // nothing was written
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sim::registry::Hive hive;
    return sim::registry::Hive::Decode(bytes, &hive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::Homes().Fresh();
    std::string before = sim::registry::ExportCurrentUser();
    std::string error;
    if (!sim::registry::ImportText(text, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        if (sim::registry::ExportCurrentUser() != before) std::abort();
        return 0;
    }
    if (!HiveReadsBack()) std::abort();
    std::string exported = sim::registry::ExportCurrentUser();
    fuzz::Homes().Fresh();
    if (!sim::registry::ImportText(exported, &error)) std::abort();
    if (sim::registry::ExportCurrentUser() != exported) std::abort();
    return 0;
}
