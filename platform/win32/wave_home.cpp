/*
 * Works out one folder path from environment variables on the first call and keeps it, so later
 * changes to those variables have no effect.
 */
#define CE_SHIM_IMPLEMENTATION
#include "wave_home.h"

#include <string>

#include "ceplatform.h"

namespace ce_shim {
namespace {

// A variable's value, empty when it is missing or empty.
std::wstring Variable(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0 || size > 32768) return {};
    std::wstring value(size, L'\0');
    // The size counts the terminator, the length does not: for C:\x they are 5 and 4. A length of
    // size or more means the value grew between the calls.
    DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return {};
    value.resize(length);
    return value;
}

std::filesystem::path FindHome() {
    std::wstring named = Variable(L"MIRELO_DEVICE_HOME");
    if (!named.empty()) return named;
    std::wstring local = Variable(L"LOCALAPPDATA");
    if (local.empty()) {
        std::wstring profile = Variable(L"USERPROFILE");
        local = profile.empty() ? L"." : profile + L"\\AppData\\Local";
    }
    return std::filesystem::path(local) / L"Mirelo" / L"device";
}

}  // namespace

const std::filesystem::path& DeviceHome() {
    static const std::filesystem::path home = FindHome();
    return home;
}

}  // namespace ce_shim
