// The keys and values of one hive in memory, and its form on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/little_endian.h"
#include "sim/ce_api.h"

namespace sim::registry {

// What a hive may hold. The reader refuses a hive beyond any of these, so
// every writer checks the same limits before it changes anything.
// Longest key name (one path component) and deepest key, below the root.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxKeyDepth = 64;
constexpr size_t kMaxKeyPathLength = kMaxKeyDepth * (kMaxKeyNameLength + 1) - 1;
constexpr size_t kMaxValueNameLength = 16383;
// Largest value we keep; the registry is for settings, not for files.
constexpr size_t kMaxValueSize = 1 << 20;
// Largest hive file, header included.
constexpr size_t kMaxHiveSize = 256 << 20;

// Why `path` (names joined by '\', no backslash at either end; "" is the
// root) cannot name a key of a hive, or nullptr when it can.
const char* KeyPathProblem(std::wstring_view path);
// Why `name` cannot name a value, or nullptr when it can.
const char* ValueNameProblem(std::wstring_view name);

// Every string, node and byte of one hive comes from the hive's own arena,
// which is let go whole with the hive: decoding a hive is a run through the
// file that only moves a pointer to allocate.
using Arena = std::pmr::memory_resource;

struct Value {
    Value(std::wstring_view name, std::pmr::wstring folded, DWORD type,
          std::span<const uint8_t> data, Arena* arena)
        : name(name, arena),
          folded(std::move(folded)),
          type(type),
          data(data.begin(), data.end(), arena) {}
    std::pmr::wstring name;    // as first written; "" is the key's default value
    std::pmr::wstring folded;  // how it is looked up
    DWORD type = REG_NONE;
    std::pmr::vector<uint8_t> data;
};

struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>{}(text); }
};

class Key {
  public:
    using Values = std::pmr::list<Value>;

    Key(std::wstring_view path, Arena* arena) : path_(path, arena), values_(arena) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    Key(Key&&) = default;

    // As created, below the root; "" is the root itself.
    const std::pmr::wstring& path() const { return path_; }
    // In the order they were first written.
    const Values& values() const { return values_; }

    const Value* FindValue(std::wstring_view name) const;
    // Returns whether anything changed.
    bool SetValue(std::wstring_view name, DWORD type, std::span<const uint8_t> data);
    bool SetValue(std::wstring_view name, DWORD type, std::initializer_list<uint8_t> data) {
        return SetValue(name, type, std::span<const uint8_t>(data.begin(), data.size()));
    }
    // Adds a value the key does not have yet; false when it has one of that name.
    bool AddValue(std::wstring_view name, DWORD type, std::span<const uint8_t> data);
    bool DeleteValue(std::wstring_view name);
    void ClearValues();

  private:
    // A key of a few values is searched through; past this many, an index
    // keeps a key of many values quick.
    static constexpr size_t kIndexedFrom = 8;
    using Index =
        std::pmr::unordered_map<std::wstring_view, Values::iterator, FoldedHash, std::equal_to<>>;

    Values::iterator Find(std::wstring_view folded);
    void Add(std::pmr::wstring folded, std::wstring_view name, DWORD type,
             std::span<const uint8_t> data);

    std::pmr::wstring path_;
    Values values_;
    Index* index_ = nullptr;  // in the arena, made when first needed
};

// Names compare without regard to case, as the platform's registry does.
std::wstring Fold(std::wstring_view text);
std::pmr::wstring FoldIn(std::wstring_view text, Arena* arena);

// Orders folded key paths component by component, so that every key comes
// right before its subkeys.
struct PathOrder {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

class Hive {
  public:
    // `expectedSize`: about how many bytes the hive will take, so that the
    // arena is one block from the start.
    explicit Hive(size_t expectedSize = 0);

    // `path` is relative to the root, components separated by '\'; "" is the root.
    Key* Find(std::wstring_view path);
    const Key* Find(std::wstring_view path) const;
    // Creates the key and every missing key above it; an existing key keeps
    // the case it was created with. `path` must be one KeyPathProblem takes.
    Key& Create(std::wstring_view path, bool* created);
    // Removes the key and all its subkeys; the root only loses its subkeys
    // and values. Returns whether anything changed.
    bool DeleteTree(std::wstring_view path);

    using KeyMap = std::pmr::map<std::pmr::wstring, Key, PathOrder>;
    // Keys by folded path, each right before its subkeys; the root first.
    const KeyMap& Keys() const { return store_->keys; }

    // The file form: a header with magic, version, length and checksum,
    // then every key with its values.
    std::string Encode() const;
    // Fails on anything that is not a whole, intact hive within the limits.
    static bool Decode(std::string_view bytes, Hive* hive);

  private:
    bool DecodeKey(le::Reader& in, bool isRoot, std::wstring* scratch);
    Arena* arena() { return &store_->arena; }

    // Apart from the hive, so that moving a hive moves the arena with the
    // nodes that live in it. The keys live in the arena too and are never
    // destroyed one by one: letting go of the arena frees them all at once,
    // and nothing of theirs holds anything outside it.
    struct Store {
        explicit Store(size_t size)
            : arena(std::max<size_t>(size, 1024)),
              keys(*new (arena.allocate(sizeof(KeyMap), alignof(KeyMap))) KeyMap(&arena)) {}
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;
        std::pmr::monotonic_buffer_resource arena;
        KeyMap& keys;
    };
    std::unique_ptr<Store> store_;
};

// `base` and `sub` joined, `sub` in a caller's form (a trailing backslash is
// allowed). Fails, saying why in `*problem` when given, unless the result is
// a path a hive can hold.
bool JoinKeyPath(std::wstring_view base, std::wstring_view sub, std::wstring* joined,
                 const char** problem = nullptr);

}  // namespace sim::registry
