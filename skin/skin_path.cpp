// Where the skin files are: beside the executable.
#include <cwchar>

#include "skin/skin.h"

namespace {

// The handheld and Windows separate with '\', the simulated device with '/'.
const WCHAR* LastSeparator(const WCHAR* path) {
    const WCHAR* backslash = wcsrchr(path, L'\\');
    const WCHAR* slash = wcsrchr(path, L'/');
    if (backslash == nullptr) return slash;
    if (slash == nullptr) return backslash;
    return backslash > slash ? backslash : slash;
}

}  // namespace

bool JoinSkinPath(const WCHAR* modulePath, const WCHAR* fileName, WCHAR* skinPath) {
    const WCHAR* separator = LastSeparator(modulePath);
    if (separator == nullptr) return false;
    size_t directoryLength = (size_t)(separator - modulePath) + 1;
    if (directoryLength + wcslen(fileName) >= (size_t)SkinPathCapacity) return false;
    WCHAR directory[SkinPathCapacity];
    wmemcpy(directory, modulePath, directoryLength);
    directory[directoryLength] = 0;
    wsprintfW(skinPath, L"%s%s", directory, fileName);
    return true;
}
