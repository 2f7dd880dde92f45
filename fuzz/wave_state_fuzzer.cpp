// The wave driver's state file: whatever lies in <home>/wav1.state when a
// process first opens the driver, a damaged or hostile file included. Reading
// it must never crash or hang, and a record written afterwards reads back.
#include <cstdlib>
#include <string>

#include "devices/wave_state.h"
#include "scratch_home.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Homes().Fresh();
    fuzz::WriteFile(sim::wave::StateFile(),
                    std::string_view(reinterpret_cast<const char*>(data), size));

    sim::wave::ReadState();
    sim::wave::Record record = sim::wave::kFactoryRecord;
    for (size_t i = 0; i < record.size() && i < size; ++i) record[i] = data[i];
    sim::wave::WriteRecord(record);
    if (sim::wave::ReadState().record != record) std::abort();
    return 0;
}
