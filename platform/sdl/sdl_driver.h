// The SDL side of the host driver table, one file for the window and one for
// the sound output; table.cpp hands them to the device.
#pragma once

#include "driver/host_driver.h"

namespace sdl_driver {

// Copies `text` into a driver error buffer, cut to fit.
void SetError(char* error, const char* text);

ce_host_window* OpenWindow(const char* title, int width, int height, int zoom, char* error);
void ShowWindow(ce_host_window* window);
void CloseWindow(ce_host_window* window);
void ResizeWindow(ce_host_window* window, int width, int height);
void Present(ce_host_window* window, const void* first, int stride, int x, int y, int w, int h);
void PollWindow(ce_host_window* window, const ce_host_input* input);
int WindowFd(ce_host_window* window);

ce_host_audio* OpenAudio(int sampleRate, char* error);
void CloseAudio(ce_host_audio* audio);
int Play(ce_host_audio* audio, const float* samples, size_t frames, char* error);
void Finish(ce_host_audio* audio);

}  // namespace sdl_driver
