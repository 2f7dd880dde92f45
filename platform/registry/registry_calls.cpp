// The registry calls of the platform over HKEY_CURRENT_USER. Every call looks
// at the hive file again, so that changes made by other processes of the
// device are seen at once; every change is on disk before the call returns.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "hive_file.h"

namespace {

using sim::registry::Hive;
using sim::registry::Key;

// Results of the platform that only the registry gives.
constexpr LSTATUS kErrorBadPathname = 161;
constexpr LSTATUS kErrorRegistryIoFailed = 1016;
constexpr LSTATUS kErrorKeyDeleted = 1018;
constexpr LSTATUS kErrorNotEnoughQuota = 1816;

// Open keys of this process: handle value to the key's path. Values are never
// reused, so a closed handle stays invalid.
class KeyTable {
  public:
    HKEY Add(std::wstring path) {
        std::lock_guard<std::mutex> guard(mutex_);
        uintptr_t value = next_;
        next_ += 4;
        keys_.emplace(value, std::move(path));
        return reinterpret_cast<HKEY>(value);
    }
    // The path of `key` below the root, or false for anything but the root
    // and a key this process holds open.
    bool PathOf(HKEY key, std::wstring* path) {
        if (key == HKEY_CURRENT_USER) {
            path->clear();
            return true;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = keys_.find(reinterpret_cast<uintptr_t>(key));
        if (it == keys_.end()) return false;
        *path = it->second;
        return true;
    }
    bool Remove(HKEY key) {
        std::lock_guard<std::mutex> guard(mutex_);
        return keys_.erase(reinterpret_cast<uintptr_t>(key)) == 1;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<uintptr_t, std::wstring> keys_;
    uintptr_t next_ = 0x40000000;
};

KeyTable& OpenKeys() {
    static KeyTable* table = new KeyTable;  // outlives every static destructor
    return *table;
}

LSTATUS CheckSubKey(LPCWSTR subKey) {
    if (subKey != nullptr && subKey[0] == L'\\') return kErrorBadPathname;
    return ERROR_SUCCESS;
}

std::wstring_view NameOf(LPCWSTR name) {
    return name ? std::wstring_view(name) : L"";
}

// Runs `change` on the key behind `key` in a fresh hive under the writers'
// lock; `change` returns whether it altered the hive.
template <class Change>
LSTATUS ChangeKey(HKEY key, Change change) {
    std::wstring path;
    if (!OpenKeys().PathOf(key, &path)) return ERROR_INVALID_HANDLE;
    LSTATUS result = ERROR_SUCCESS;
    switch (sim::registry::UpdateHive([&](Hive& hive) {
        Key* found = hive.Find(path);
        if (found == nullptr) {
            result = kErrorKeyDeleted;
            return false;
        }
        return change(hive, *found, &result);
    })) {
        case sim::registry::Update::Done:
            return result;
        case sim::registry::Update::TooLarge:
            return kErrorNotEnoughQuota;
        case sim::registry::Update::Failed:
            break;
    }
    return kErrorRegistryIoFailed;
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
    if (LSTATUS bad = CheckSubKey(subKey)) return bad;
    std::wstring base, path;
    if (!OpenKeys().PathOf(root, &base)) return ERROR_INVALID_HANDLE;
    if (!sim::registry::JoinKeyPath(base, subKey, &path)) return ERROR_INVALID_PARAMETER;
    bool created = false;
    LSTATUS status = ChangeKey(root, [&](Hive& hive, Key&, LSTATUS*) {
        hive.Create(path, &created);
        return created;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = OpenKeys().Add(path);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    if (LSTATUS bad = CheckSubKey(subKey)) return bad;
    std::wstring base, path;
    if (!OpenKeys().PathOf(root, &base)) return ERROR_INVALID_HANDLE;
    if (!sim::registry::JoinKeyPath(base, NameOf(subKey), &path)) return ERROR_FILE_NOT_FOUND;
    auto hive = sim::registry::LoadHive();
    if (!hive) return kErrorRegistryIoFailed;
    if (hive->Find(base) == nullptr) return kErrorKeyDeleted;
    if (hive->Find(path) == nullptr) return ERROR_FILE_NOT_FOUND;
    *result = OpenKeys().Add(path);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    if (size > sim::registry::kMaxValueSize) return ERROR_INVALID_PARAMETER;
    std::wstring_view valueName = NameOf(name);
    if (sim::registry::ValueNameProblem(valueName)) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes(data, data + size);
    return ChangeKey(key, [&](Hive&, Key& found, LSTATUS*) {
        return found.SetValue(valueName, type, std::move(bytes));
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
    if (reserved != nullptr || (data != nullptr && size == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring path;
    if (!OpenKeys().PathOf(key, &path)) return ERROR_INVALID_HANDLE;
    auto hive = sim::registry::LoadHive();
    if (!hive) return kErrorRegistryIoFailed;
    const Key* found = hive->Find(path);
    if (found == nullptr) return kErrorKeyDeleted;
    const sim::registry::Value* value = found->FindValue(NameOf(name));
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type) *type = value->type;
    auto length = static_cast<DWORD>(value->data.size());
    if (data != nullptr && *size < length) {
        *size = length;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && length != 0) std::memcpy(data, value->data.data(), length);
    if (size) *size = length;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    return ChangeKey(key, [&](Hive&, Key& found, LSTATUS* result) {
        bool deleted = found.DeleteValue(NameOf(name));
        if (!deleted) *result = ERROR_FILE_NOT_FOUND;
        return deleted;
    });
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    return OpenKeys().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
