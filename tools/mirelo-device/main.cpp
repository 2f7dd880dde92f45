// mirelo-device VERB [ARGS...]: drives the device of MIRELO_DEVICE_HOME.
#include "core/device.h"
#include "tool.h"

int main(int argc, char** argv) {
    return mirelo_device::RunCommand(mirelo_device::Args(argv + 1, argv + argc),
                                     sim::device::InitFromEnvironment);
}
