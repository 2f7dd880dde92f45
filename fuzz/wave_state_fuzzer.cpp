// The wave driver's state file: whatever lies in <home>/wav1.state when a
// process first opens the driver, a damaged or hostile file included. Reading
// it must never crash or hang, and a record written afterwards reads back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "devices/wave_state.h"
#include "scratch_home.h"

namespace {

// The driver keeps what it opened for every home it has seen, as a process
// never changes homes. Here each input has a home of its own, so what was
// mapped for the homes already left is let go, or a long run would run out of
// mappings. Only files inside this target's scratch folder are touched.
void ForgetLeftHomes(const std::string& current) {
    const std::string root = fuzz::Homes().Root().string() + "/";
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t at = line.find(root);
        if (at == std::string::npos || line.compare(at, current.size() + 1, current + "/") == 0) {
            continue;
        }
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
            munmap(reinterpret_cast<void*>(start), end - start);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& home = fuzz::Homes().Fresh();
    ForgetLeftHomes(home.string());
    fuzz::WriteFile(sim::wave::StateFile(),
                    std::string_view(reinterpret_cast<const char*>(data), size));

    sim::wave::ReadState();
    sim::wave::Record record = sim::wave::kFactoryRecord;
    for (size_t i = 0; i < record.size() && i < size; ++i) record[i] = data[i];
    sim::wave::WriteRecord(record);
    if (sim::wave::ReadState().record != record) std::abort();
    return 0;
}
