// The waits of the user-interface thread, shared by the program's message
// loop and the device's modal loops (message boxes, popup menus).
#pragma once

#include <functional>

#include "sim/ce_api.h"

namespace sim::user {

struct MessageFilter {
    HWND window = nullptr;  // null: any; (HWND)-1: thread messages only
    UINT first = 0;         // 0, 0: every message
    UINT last = 0;
};

enum class Next { Message, Quit, Nothing, Stopped };

// Takes the next message for the filter: posted messages first, then the
// quit request, then a WM_PAINT for a window with an invalid area. With
// `block` it waits until one arrives or `stop` turns true.
Next NextMessage(MSG* msg, const MessageFilter& filter, bool remove, bool block,
                 const std::function<bool()>& stop = {});

// Serves the device's requests and the host window without waiting.
void ServePending();

// Whether any shown window of this thread waits for WM_PAINT.
bool PaintPending();

// A modal loop of the device: dispatches the thread's messages until `done`
// turns true. A quit request ends it early and stays for the program's own
// loop; the result tells whether that happened.
bool RunModalLoop(const std::function<bool()>& done);

void ClearQueueForTesting();

}  // namespace sim::user
