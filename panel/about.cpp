// The About box of the strip's About button.
#include "app/app.h"
#include "panel/stylus.h"

namespace {

const WCHAR AboutText[] =
    L"               Mirelo .10               \n"
    L"\n"
    L"Mixer and drawing code: the Mirelo team\n"
    L"\n"
    L"Profile and tray code: the Mirelo team\n"
    L"\n"
    L"Artwork: the Mirelo artists";

}  // namespace

void ShowAboutBox() {
    MessageBoxW(MainDialog, AboutText, L"About", MB_OK);
}
