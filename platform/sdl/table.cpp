// The module's one exported symbol: the table of its calls.
#include <cstring>

#include "sdl_driver.h"

namespace sdl_driver {

void SetError(char* error, const char* text) {
    // The buffer must hold CE_HOST_DRIVER_ERROR_SIZE bytes even for a short text, since strncpy
    // zero-fills the rest.
    std::strncpy(error, text ? text : "", CE_HOST_DRIVER_ERROR_SIZE - 1);
    // strncpy adds no terminator when the text is cut.
    error[CE_HOST_DRIVER_ERROR_SIZE - 1] = '\0';
}

}  // namespace sdl_driver

extern "C" __attribute__((visibility("default"))) const ce_host_driver* ce_host_driver_table() {
    // Entries are matched by position, so their order must follow the fields of ce_host_driver;
    // static keeps the returned pointer valid.
    static const ce_host_driver table = {
        CE_HOST_DRIVER_VERSION, sizeof(ce_host_driver),  sdl_driver::OpenWindow,
        sdl_driver::ShowWindow, sdl_driver::CloseWindow, sdl_driver::ResizeWindow,
        sdl_driver::Present,    sdl_driver::PollWindow,  sdl_driver::WindowFd,
        sdl_driver::OpenAudio,  sdl_driver::CloseAudio,  sdl_driver::Play,
        sdl_driver::Finish,
    };
    return &table;
}
