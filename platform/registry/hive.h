// The keys and values of one hive in memory, and its form on disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/ce_api.h"

namespace sim::registry {

// Longest key name (one path component) and value name, in characters.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// Largest value we keep; the registry is for settings, not for files.
constexpr size_t kMaxValueSize = 1 << 20;

struct Value {
    std::wstring name;  // as first written; "" is the key's default value
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Key {
    std::wstring path;          // as created, below the root; "" is the root itself
    std::vector<Value> values;  // in the order they were first written

    const Value* FindValue(std::wstring_view name) const;
    // Returns whether anything changed.
    bool SetValue(std::wstring_view name, DWORD type, std::vector<uint8_t> data);
    bool DeleteValue(std::wstring_view name);
};

// Names compare without regard to case, as the platform's registry does.
std::wstring Fold(std::wstring_view text);

// Orders folded key paths component by component, so that every key comes
// right before its subkeys.
struct PathOrder {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class Hive {
  public:
    Hive();

    // `path` is relative to the root, components separated by '\'; "" is the root.
    Key* Find(std::wstring_view path);
    const Key* Find(std::wstring_view path) const;
    // Creates the key and every missing key above it; an existing key keeps
    // the case it was created with.
    Key& Create(std::wstring_view path, bool* created);
    // Removes the key and all its subkeys; the root only loses its subkeys
    // and values. Returns whether anything changed.
    bool DeleteTree(std::wstring_view path);

    // Keys by folded path, each right before its subkeys; the root first.
    const std::map<std::wstring, Key, PathOrder>& Keys() const { return keys_; }

    // The file form: a header with magic, version, length and checksum,
    // then every key with its values.
    std::string Encode() const;
    // Fails on anything that is not a whole, intact hive.
    static bool Decode(std::string_view bytes, Hive* hive);

  private:
    std::map<std::wstring, Key, PathOrder> keys_;
};

// Splits a key path given by a caller into its components. Fails on a leading
// backslash, an empty component or a name that is too long; a trailing
// backslash is allowed.
bool SplitKeyPath(std::wstring_view path, std::vector<std::wstring_view>* parts);
// `base` and `sub` joined, `sub` checked as SplitKeyPath does.
bool JoinKeyPath(std::wstring_view base, std::wstring_view sub, std::wstring* joined);

}  // namespace sim::registry
