// The notification area's call: icons are kept by the navigation bar.
#include "display/tray.h"
#include "sim/ce_api.h"

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (message) {
        case NIM_ADD:
            return sim::display::tray::Add(*data) ? TRUE : FALSE;
        case NIM_MODIFY:
            return sim::display::tray::Modify(*data) ? TRUE : FALSE;
        case NIM_DELETE:
            // Deleting an icon that is not there fails without a word.
            return sim::display::tray::Remove(data->hWnd, data->uID) ? TRUE : FALSE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}
