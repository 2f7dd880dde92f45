/*
 * Keeps a tree of keys as one sorted map from folded path to key, and turns it into a checksummed
 * byte string and back. Lookups fold the caller's text to upper case first, while each key and
 * value also keeps the spelling it was created with. The root, under the empty path, is made with
 * the hive and is never erased, which lookup, creation and decoding rely on. Encoding walks the
 * map in order, so parents come before their subkeys, and decoding refuses a key whose parent has
 * not been read yet.
 */
#include "hive.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/little_endian.h"
#include "core/text.h"

namespace sim::registry {
namespace {

constexpr char kMagic[8] = {'M', 'R', 'L', 'H', 'I', 'V', 'E', '\x1a'};
constexpr uint32_t kVersion = 1;
// The magic takes 8 bytes and the version, length and checksum 4 each, so the payload starts at
// byte 20.
constexpr size_t kHeaderSize = sizeof(kMagic) + 3 * sizeof(uint32_t);

// Upper-case mapping for the whole of Unicode without touching the process's
// locale; plain ASCII if the C.UTF-8 locale is missing.
wchar_t Upper(wchar_t c) {
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c < 0x80) return (c >= L'a' && c <= L'z') ? c - (L'a' - L'A') : c;
    return utf8 ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8)) : c;
}

uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        // Each entry is the outcome of eight single-bit steps for one byte value, so the loop over
        // the input does one lookup per byte.
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char b : bytes) crc = table[(crc ^ static_cast<uint8_t>(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Texts are a count and then one 32-bit field for each character; values a
// count and then their bytes.
void PutText(le::Writer& out, std::wstring_view text) {
    // A text of n characters takes 4 + 4n bytes: "AB" takes 12.
    out.U32(static_cast<uint32_t>(text.size()));
    for (wchar_t c : text) out.U32(static_cast<uint32_t>(c));
}

void PutBytes(le::Writer& out, std::span<const uint8_t> data) {
    out.U32(static_cast<uint32_t>(data.size()));
    out.Raw(data);
}

// Every read checks that the bytes are there, so a damaged length can only
// fail the decoding, never read past the end.
template <class String>
bool TakeText(le::Reader& in, size_t limit, String* text) {
    uint32_t length = 0;
    std::string_view chars;
    // The count is tested against the bytes left before the text is resized, so a damaged count
    // cannot cause a huge allocation. Dividing avoids overflow: with 10 bytes left, at most 2
    // characters pass.
    if (!in.U32(&length) || length > limit || in.Remaining() / 4 < length ||
        !in.Bytes(4 * size_t{length}, &chars)) {
        return false;
    }
    text->resize(length);
    // Here the file's 32-bit fields have the same layout as wchar_t in memory, so one copy does;
    // other machines convert each character.
    if constexpr (sizeof(wchar_t) == 4 && std::endian::native == std::endian::little) {
        std::memcpy(text->data(), chars.data(), chars.size());
    } else {
        for (uint32_t i = 0; i < length; ++i) {
            (*text)[i] = static_cast<wchar_t>(le::Load32(chars.data() + 4 * size_t{i}));
        }
    }
    return true;
}

// A view of the bytes in the file, valid while the file's bytes are.
bool TakeBytes(le::Reader& in, std::span<const uint8_t>* data) {
    uint32_t length = 0;
    std::string_view bytes;
    if (!in.U32(&length) || length > kMaxValueSize || !in.Bytes(length, &bytes)) return false;
    *data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    return true;
}

// What is wrong with one name of a key path, or nullptr.
const char* KeyNameProblem(std::wstring_view name) {
    static_assert(kMaxKeyNameLength == 255, "say the limit in the message below");
    if (name.empty()) return "the key path has an empty name";
    if (name.size() > kMaxKeyNameLength) return "a key name is longer than 255 characters";
    if (name.find(L'\0') != std::wstring_view::npos) return "a key name holds a null character";
    if (!IsValidText(name)) return "a key name holds a character that is not valid Unicode";
    return nullptr;
}

}  // namespace

const char* KeyPathProblem(std::wstring_view path) {
    static_assert(kMaxKeyDepth == 64, "say the limit in the message below");
    if (path.empty()) return nullptr;
    size_t depth = 0;
    // The bound is `<=` so that a path ending in a backslash gets one more round, finds an empty
    // name and is refused. For "A" the start moves to 2, past the size of 1, and the loop ends.
    for (size_t start = 0; start <= path.size(); ++depth) {
        // Tested before each name: 64 names end the loop with the depth at 64, and a 65th is
        // refused here.
        if (depth == kMaxKeyDepth) return "the key path is more than 64 keys deep";
        size_t end = std::min(path.find(L'\\', start), path.size());
        if (const char* problem = KeyNameProblem(path.substr(start, end - start))) return problem;
        start = end + 1;
    }
    return nullptr;
}

// Unlike a key name, a value name may be empty: that is the key's default value.
const char* ValueNameProblem(std::wstring_view name) {
    static_assert(kMaxValueNameLength == 16383, "say the limit in the message below");
    if (name.size() > kMaxValueNameLength) return "a value name is longer than 16383 characters";
    if (name.find(L'\0') != std::wstring_view::npos) return "a value name holds a null character";
    if (!IsValidText(name)) return "a value name holds a character that is not valid Unicode";
    return nullptr;
}

bool Hive::DecodeKey(le::Reader& in, bool isRoot, std::wstring* scratch) {
    uint32_t valueCount = 0;
    if (!TakeText(in, kMaxKeyPathLength, scratch) || !in.U32(&valueCount)) return false;
    // The first key must be the root and no later one may be, so an empty path anywhere else
    // fails.
    if (isRoot != scratch->empty() || KeyPathProblem(*scratch) != nullptr) return false;
    KeyMap& keys = store_->keys;
    Key* key = &keys.begin()->second;
    if (!isRoot) {
        std::pmr::wstring folded = FoldIn(*scratch, arena());
        // For "A\B\C" the parent is "A\B". A name without a backslash has the root as its parent,
        // which needs no search.
        size_t slash = folded.rfind(L'\\');
        std::wstring_view parent(folded.data(), slash == std::wstring::npos ? 0 : slash);
        // Most keys follow their parent or a sibling: the tree is searched
        // only for the others.
        if (!parent.empty() && std::prev(keys.end())->first != parent &&
            keys.find(parent) == keys.end()) {
            return false;
        }
        // The insertion does not say whether it added anything, so a repeated key is recognised by
        // a size that has not grown.
        size_t before = keys.size();
        // Keys are stored in order, so each goes at the end.
        auto it = keys.emplace_hint(keys.end(), std::move(folded), Key(*scratch, arena()));
        if (keys.size() == before) return false;  // the same key twice
        key = &it->second;
    }
    // The count needs no check of its own: one that is too large fails at the first read past the
    // payload.
    for (uint32_t i = 0; i < valueCount; ++i) {
        uint32_t type = 0;
        std::span<const uint8_t> data;
        if (!TakeText(in, kMaxValueNameLength, scratch) || !in.U32(&type) ||
            !TakeBytes(in, &data) || ValueNameProblem(*scratch) != nullptr ||
            !key->AddValue(*scratch, type, data)) {
            return false;
        }
    }
    return true;
}

// Expects a name that is already folded. Both ways give the end of the list when there is no
// match, so callers need not know whether an index exists.
Key::Values::iterator Key::Find(std::wstring_view folded) {
    if (index_ != nullptr) {
        auto it = index_->find(folded);
        return it == index_->end() ? values_.end() : it->second;
    }
    return std::ranges::find_if(values_, [&](const Value& v) { return v.folded == folded; });
}

const Value* Key::FindValue(std::wstring_view name) const {
    // Find returns an iterator that could change the value, hence the cast; nothing is changed
    // through it here.
    auto it = const_cast<Key*>(this)->Find(Fold(name));
    return it == values_.end() ? nullptr : &*it;
}

bool Key::SetValue(std::wstring_view name, DWORD type, std::span<const uint8_t> data) {
    // Folded straight into the arena, so that Add can move the text into the new value without
    // copying it.
    std::pmr::wstring folded = FoldIn(name, values_.get_allocator().resource());
    if (auto it = Find(folded); it != values_.end()) {
        // Writing the same type and bytes again counts as no change.
        if (it->type == type && std::ranges::equal(it->data, data)) return false;
        // An existing value keeps its place in the list and the spelling of its first write; only
        // type and data are replaced.
        it->type = type;
        it->data.assign(data.begin(), data.end());
        return true;
    }
    Add(std::move(folded), name, type, data);
    return true;
}

bool Key::AddValue(std::wstring_view name, DWORD type, std::span<const uint8_t> data) {
    std::pmr::wstring folded = FoldIn(name, values_.get_allocator().resource());
    if (Find(folded) != values_.end()) return false;
    Add(std::move(folded), name, type, data);
    return true;
}

void Key::Add(std::pmr::wstring folded, std::wstring_view name, DWORD type,
              std::span<const uint8_t> data) {
    Arena* arena = values_.get_allocator().resource();
    values_.emplace_back(name, std::move(folded), type, data, arena);
    // The eighth value builds the index over all the values, itself included; later ones are added
    // singly. The index keys are views of the folded names inside the list nodes, which stay put
    // while other values come and go.
    if (index_ == nullptr && values_.size() >= kIndexedFrom) {
        index_ = new (arena->allocate(sizeof(Index), alignof(Index))) Index(arena);
        for (auto it = values_.begin(); it != values_.end(); ++it) index_->emplace(it->folded, it);
    } else if (index_ != nullptr) {
        index_->emplace(values_.back().folded, std::prev(values_.end()));
    }
}

bool Key::DeleteValue(std::wstring_view name) {
    auto it = Find(Fold(name));
    if (it == values_.end()) return false;
    // The index entry must go first, since its key is a view of the text that erasing the value
    // destroys.
    if (index_ != nullptr) index_->erase(std::wstring_view(it->folded));
    values_.erase(it);
    return true;
}

void Key::ClearValues() {
    // Emptied before the list for the same reason as in DeleteValue. The index itself stays and is
    // filled again by later values, even while there are fewer than eight.
    if (index_ != nullptr) index_->clear();
    values_.clear();
}

// Maps one character to one character, so the result has the length of the input and an offset in
// one fits the other. Create depends on this.
std::wstring Fold(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = Upper(c);
    return folded;
}

std::pmr::wstring FoldIn(std::wstring_view text, Arena* arena) {
    std::pmr::wstring folded(text, arena);
    for (wchar_t& c : folded) c = Upper(c);
    return folded;
}

// By plain character codes "A!" would fall between "A" and "A\B", as '!' is below the backslash.
// Ranked at -1, the separator gives "A", "A\B", "A!", which keeps a key's subtree in one unbroken
// run for DeleteTree.
bool PathOrder::operator()(std::wstring_view a, std::wstring_view b) const {
    // The separator sorts before every other character.
    auto rank = [](wchar_t c) { return c == L'\\' ? -1L : static_cast<long>(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](wchar_t x, wchar_t y) { return rank(x) < rank(y); });
}

Hive::Hive(size_t expectedSize) : store_(std::make_unique<Store>(expectedSize)) {
    // The empty path sorts before all others, so the root is what begin() gives.
    store_->keys.emplace(std::pmr::wstring(arena()), Key(L"", arena()));
}

Key* Hive::Find(std::wstring_view path) {
    auto it = store_->keys.find(Fold(path));
    return it == store_->keys.end() ? nullptr : &it->second;
}

const Key* Hive::Find(std::wstring_view path) const {
    auto it = store_->keys.find(Fold(path));
    return it == store_->keys.end() ? nullptr : &it->second;
}

// The path is folded once; each missing key goes right after its parent,
// which has no subkeys yet, so creating a key costs its path's length, not
// one lookup for every prefix.
Key& Hive::Create(std::wstring_view path, bool* created) {
    *created = false;
    const std::wstring folded = Fold(path);
    const std::wstring_view all(folded);
    size_t end = all.size();
    auto it = store_->keys.find(all);
    while (it == store_->keys.end()) {  // the root always exists
        // Walks up to the nearest existing key: for "A\B\C" it tries "A\B", then "A", then the
        // root. `end` is above 0 here because the root's lookup ends the loop.
        size_t slash = all.rfind(L'\\', end - 1);
        end = slash == std::wstring_view::npos ? 0 : slash;
        it = store_->keys.find(all.substr(0, end));
    }
    // Walks back down, one missing key each round. With only "A" present, "A\B\C" adds "A\B" and
    // then "A\B\C"; if the whole path was found, nothing runs and `*created` stays false.
    while (end < all.size()) {
        size_t start = end == 0 ? 0 : end + 1;
        size_t next = std::min(all.find(L'\\', start), all.size());
        // Takes the parent's stored spelling and the caller's for the new name: under "Software",
        // a request for "SOFTWARE\App" creates "Software\App".
        std::wstring stored(it->second.path());
        if (!stored.empty()) stored += L'\\';
        stored += path.substr(start, next - start);
        // The hint affects only speed: if the first parent already has subkeys that sort earlier,
        // the map still finds the right place.
        it = store_->keys.emplace_hint(
            std::next(it), std::pmr::wstring(all.substr(0, next), arena()), Key(stored, arena()));
        *created = true;
        end = next;
    }
    return it->second;
}

bool Hive::DeleteTree(std::wstring_view path) {
    std::wstring folded = Fold(path);
    if (folded.empty()) {
        Key& root = store_->keys.begin()->second;
        // Worked out before anything is removed; a size of 1 means the root alone.
        bool changed = !root.values().empty() || store_->keys.size() > 1;
        root.ClearValues();
        store_->keys.erase(std::next(store_->keys.begin()), store_->keys.end());
        return changed;
    }
    // Subkeys follow their key directly in PathOrder.
    auto first = store_->keys.find(folded);
    if (first == store_->keys.end()) return false;
    // The added separator keeps a neighbour such as "AB" from being deleted along with "A".
    std::wstring prefix = folded + L'\\';
    auto last = std::next(first);
    while (last != store_->keys.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
    store_->keys.erase(first, last);
    return true;
}

std::string Hive::Encode() const {
    std::string body;
    le::Writer payload(&body);
    // The count includes the root, so it is at least 1; Decode refuses 0.
    payload.U32(static_cast<uint32_t>(store_->keys.size()));
    for (const auto& [folded, key] : store_->keys) {
        PutText(payload, key.path());
        payload.U32(static_cast<uint32_t>(key.values().size()));
        for (const Value& value : key.values()) {
            PutText(payload, value.name);
            payload.U32(value.type);
            PutBytes(payload, value.data);
        }
    }
    std::string bytes;
    bytes.reserve(kHeaderSize + body.size());
    le::Writer file(&bytes);
    file.Raw(std::string_view(kMagic, sizeof(kMagic)));
    file.U32(kVersion);
    // Length and checksum cover the body alone, not the header.
    file.U32(static_cast<uint32_t>(body.size()));
    file.U32(Crc32(body));
    file.Raw(body);
    return bytes;
}

bool Hive::Decode(std::string_view bytes, Hive* hive) {
    // The size is tested first, so the magic comparison and the three header reads below have
    // their bytes.
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxHiveSize ||
        std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
        return false;
    }
    le::Reader header(bytes.substr(sizeof(kMagic), kHeaderSize - sizeof(kMagic)));
    uint32_t version = 0, length = 0, checksum = 0;
    header.U32(&version);
    header.U32(&length);
    header.U32(&checksum);
    std::string_view payload = bytes.substr(kHeaderSize);
    // The length must match exactly, so a file cut short or with bytes added fails before any key
    // is decoded.
    if (version != kVersion || payload.size() != length || Crc32(payload) != checksum) {
        return false;
    }
    // The arena takes about four times the file's bytes for a hive of
    // small keys; past its first block it grows as the keys need.
    constexpr size_t kLargestFirstBlock = 64 << 20;
    // A payload of 1 MiB gets a first block of 4 MiB, and one of 20 MiB gets 64 MiB instead of 80.
    // Decoding fills this separate hive, so a failure leaves the caller's as it was.
    Hive decoded(std::min(4 * payload.size(), kLargestFirstBlock));
    le::Reader in(payload);
    uint32_t keyCount = 0;
    if (!in.U32(&keyCount) || keyCount == 0) return false;
    std::wstring scratch;
    for (uint32_t i = 0; i < keyCount; ++i) {
        if (!decoded.DecodeKey(in, i == 0, &scratch)) return false;
    }
    // Bytes left after the last key mean the counts do not describe the payload, so it is refused.
    if (!in.AtEnd()) return false;
    *hive = std::move(decoded);
    return true;
}

bool JoinKeyPath(std::wstring_view base, std::wstring_view sub, std::wstring* joined,
                 const char** problem) {
    // Only one trailing backslash is dropped: "Software" and "App\" give "Software\App", while a
    // second one leaves an empty name that KeyPathProblem refuses.
    if (!sub.empty() && sub.back() == L'\\') sub.remove_suffix(1);
    joined->assign(base);
    if (!sub.empty()) {
        if (!joined->empty()) joined->push_back(L'\\');
        joined->append(sub);
    }
    const char* found = sub.empty() && base.empty() ? nullptr : KeyPathProblem(*joined);
    // Set on success too, to nullptr. `*joined` holds the joined text even when the call fails.
    if (problem) *problem = found;
    return found == nullptr;
}

}  // namespace sim::registry
