// The table between the device and the module that drives the host's window
// and sound output. The device loads the module only when it opens one of
// them (core/host_driver.h), so a program that never does, a headless one or
// a call of the tool, never maps the host's libraries.
//
// Plain C on both sides: the module is built apart and shares no C++ type,
// no allocator and no global with the program. A text handed back is copied
// into the caller's buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The module's one exported symbol, a function returning its table.
#define CE_HOST_DRIVER_ENTRY "ce_host_driver_table"
#define CE_HOST_DRIVER_VERSION 2u
// What a failing call writes into `error`, terminated, at most this long.
#define CE_HOST_DRIVER_ERROR_SIZE 256u

enum ce_host_stylus { CE_HOST_STYLUS_DOWN, CE_HOST_STYLUS_MOVE, CE_HOST_STYLUS_UP };

struct ce_host_window;
struct ce_host_audio;

// The host window's events in the device's terms, reported from within
// `poll_window`. Points are screen pixels, already inside the screen.
struct ce_host_input {
    void* context;
    void (*stylus)(void* context, enum ce_host_stylus kind, int x, int y);
    void (*escape)(void* context);
    void (*rotate)(void* context);
    // The host window was closed.
    void (*power_off)(void* context);
};

struct ce_host_driver {
    uint32_t version;  // CE_HOST_DRIVER_VERSION
    uint32_t size;     // sizeof(struct ce_host_driver) as the module was built

    // A window showing a `width` x `height` 5-6-5 screen magnified `zoom`
    // times, hidden until `show_window`; null, with `error` filled, when none
    // opens. It may be opened on another thread than the one that goes on to
    // use it, which then makes every further call.
    struct ce_host_window* (*open_window)(const char* title, int width, int height, int zoom,
                                          char* error);
    // Shows the window, with what was presented so far, once it is on the host's screen.
    void (*show_window)(struct ce_host_window* window);
    void (*close_window)(struct ce_host_window* window);
    // The screen's new size; what was shown is gone until the next present.
    void (*resize_window)(struct ce_host_window* window, int width, int height);
    // Shows the rectangle (x, y, w, h) of the screen, which the caller keeps
    // inside it: `first` is its top-left pixel, rows `stride` bytes apart.
    void (*present)(struct ce_host_window* window, const void* first, int stride, int x, int y,
                    int w, int h);
    // Reports every event the window has received, its display connection's
    // included: until one more arrives, the descriptor of `window_fd` stays
    // unreadable. Any other call of the window may receive events too.
    void (*poll_window)(struct ce_host_window* window, const struct ce_host_input* input);
    // The descriptor that turns readable when the window has events to poll,
    // or -1 when the host gives none (then the caller polls now and then).
    int (*window_fd)(struct ce_host_window* window);

    // The host's sound output for interleaved 32-bit float stereo at
    // `sample_rate`; null, with `error` filled, when none opens.
    struct ce_host_audio* (*open_audio)(int sample_rate, char* error);
    void (*close_audio)(struct ce_host_audio* audio);
    // Queues `frames` frames and returns when the next block is due; 0, with
    // `error` filled, when the output failed.
    int (*play)(struct ce_host_audio* audio, const float* samples, size_t frames, char* error);
    // Returns once everything queued has been heard.
    void (*finish)(struct ce_host_audio* audio);
};

typedef const struct ce_host_driver* (*ce_host_driver_entry)(void);

#ifdef __cplusplus
}
#endif
