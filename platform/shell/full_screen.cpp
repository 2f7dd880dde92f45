// The full-screen request of the shell. The device records what a window
// asked for; it has no input panel, so the input-panel button requests
// change nothing.
#include "sim/ce_api.h"
#include "user/user.h"

BOOL SHFullScreen(HWND window, DWORD state) {
    window = sim::user::StripHandleFlag(window);
    if (window == nullptr || !sim::user::RecordFullScreen(window, state)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
