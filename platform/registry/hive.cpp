#include "hive.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace sim::registry {
namespace {

constexpr char kMagic[8] = {'M', 'R', 'L', 'H', 'I', 'V', 'E', '\x1a'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = sizeof(kMagic) + 3 * sizeof(uint32_t);

// Upper-case mapping for the whole of Unicode without touching the process's
// locale; plain ASCII if the C.UTF-8 locale is missing.
wchar_t Upper(wchar_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c < 0x80) return (c >= L'a' && c <= L'z') ? c - (L'a' - L'A') : c;
    return utf8 ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8)) : c;
}

uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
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

class Writer {
  public:
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Text(std::wstring_view text) {
        U32(static_cast<uint32_t>(text.size()));
        for (wchar_t c : text) U32(static_cast<uint32_t>(c));
    }
    void Bytes(const std::vector<uint8_t>& data) {
        U32(static_cast<uint32_t>(data.size()));
        out_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    std::string& Result() { return out_; }

  private:
    std::string out_;
};

// Every read checks that the bytes are there, so a damaged length can only
// fail the decoding, never read past the end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool U32(uint32_t* v) {
        if (bytes_.size() - pos_ < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i)
            *v |= uint32_t{static_cast<uint8_t>(bytes_[pos_ + i])} << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Text(size_t limit, std::wstring* text) {
        uint32_t length = 0;
        if (!U32(&length) || length > limit || (bytes_.size() - pos_) / 4 < length) return false;
        text->clear();
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t c = 0;
            U32(&c);
            if (c == 0) return false;
            text->push_back(static_cast<wchar_t>(c));
        }
        return true;
    }
    bool Bytes(std::vector<uint8_t>* data) {
        uint32_t length = 0;
        if (!U32(&length) || length > kMaxValueSize || bytes_.size() - pos_ < length) return false;
        const char* start = bytes_.data() + pos_;
        data->assign(start, start + length);
        pos_ += length;
        return true;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

std::wstring_view ParentOf(std::wstring_view path) {
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
}

bool DecodeKey(Reader& in, Hive* hive, bool isRoot) {
    Key key;
    uint32_t valueCount = 0;
    if (!in.Text(64 * kMaxKeyNameLength, &key.path) || !in.U32(&valueCount)) return false;
    if (isRoot != key.path.empty()) return false;
    std::vector<std::wstring_view> parts;
    if (!isRoot && !SplitKeyPath(key.path, &parts)) return false;
    if (!isRoot && hive->Find(ParentOf(key.path)) == nullptr) return false;
    for (uint32_t i = 0; i < valueCount; ++i) {
        Value value;
        uint32_t type = 0;
        if (!in.Text(kMaxValueNameLength, &value.name) || !in.U32(&type) ||
            !in.Bytes(&value.data) || key.FindValue(value.name) != nullptr) {
            return false;
        }
        value.type = type;
        key.values.push_back(std::move(value));
    }
    bool created = false;
    Key& slot = hive->Create(key.path, &created);
    if (!created && !isRoot) return false;  // the same key twice
    slot.values = std::move(key.values);
    return true;
}

}  // namespace

const Value* Key::FindValue(std::wstring_view name) const {
    std::wstring folded = Fold(name);
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Value& v) { return Fold(v.name) == folded; });
    return it == values.end() ? nullptr : &*it;
}

bool Key::SetValue(std::wstring_view name, DWORD type, std::vector<uint8_t> data) {
    if (auto* existing = const_cast<Value*>(FindValue(name))) {
        if (existing->type == type && existing->data == data) return false;
        existing->type = type;
        existing->data = std::move(data);
        return true;
    }
    values.push_back(Value{std::wstring(name), type, std::move(data)});
    return true;
}

bool Key::DeleteValue(std::wstring_view name) {
    const Value* existing = FindValue(name);
    if (existing == nullptr) return false;
    values.erase(values.begin() + (existing - values.data()));
    return true;
}

std::wstring Fold(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = Upper(c);
    return folded;
}

bool PathOrder::operator()(const std::wstring& a, const std::wstring& b) const {
    // The separator sorts before every other character.
    auto rank = [](wchar_t c) { return c == L'\\' ? -1L : static_cast<long>(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](wchar_t x, wchar_t y) { return rank(x) < rank(y); });
}

Hive::Hive() {
    keys_.emplace(std::wstring(), Key{});
}

Key* Hive::Find(std::wstring_view path) {
    auto it = keys_.find(Fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

const Key* Hive::Find(std::wstring_view path) const {
    auto it = keys_.find(Fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

Key& Hive::Create(std::wstring_view path, bool* created) {
    *created = false;
    Key* parent = &keys_.at(std::wstring());
    size_t start = 0;
    while (start < path.size()) {
        size_t end = std::min(path.find(L'\\', start), path.size());
        std::wstring_view prefix = path.substr(0, end);
        Key* key = Find(prefix);
        if (key == nullptr) {
            std::wstring stored = parent->path.empty() ? std::wstring() : parent->path + L'\\';
            stored += path.substr(start, end - start);
            key = &keys_.emplace(Fold(prefix), Key{stored, {}}).first->second;
            *created = true;
        }
        parent = key;
        start = end + 1;
    }
    return *parent;
}

bool Hive::DeleteTree(std::wstring_view path) {
    std::wstring folded = Fold(path);
    bool changed = false;
    if (folded.empty()) {
        Key& root = keys_.at(folded);
        changed = !root.values.empty() || keys_.size() > 1;
        root.values.clear();
        keys_.erase(std::next(keys_.begin()), keys_.end());
        return changed;
    }
    // Subkeys follow their key directly in PathOrder.
    auto first = keys_.find(folded);
    if (first == keys_.end()) return false;
    std::wstring prefix = folded + L'\\';
    auto last = std::next(first);
    while (last != keys_.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
    keys_.erase(first, last);
    return true;
}

std::string Hive::Encode() const {
    Writer payload;
    payload.U32(static_cast<uint32_t>(keys_.size()));
    for (const auto& [folded, key] : keys_) {
        payload.Text(key.path);
        payload.U32(static_cast<uint32_t>(key.values.size()));
        for (const Value& value : key.values) {
            payload.Text(value.name);
            payload.U32(value.type);
            payload.Bytes(value.data);
        }
    }
    Writer file;
    file.Result().append(kMagic, sizeof(kMagic));
    file.U32(kVersion);
    file.U32(static_cast<uint32_t>(payload.Result().size()));
    file.U32(Crc32(payload.Result()));
    file.Result() += payload.Result();
    return std::move(file.Result());
}

bool Hive::Decode(std::string_view bytes, Hive* hive) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
        return false;
    }
    Reader header(bytes.substr(sizeof(kMagic), kHeaderSize - sizeof(kMagic)));
    uint32_t version = 0, length = 0, checksum = 0;
    header.U32(&version);
    header.U32(&length);
    header.U32(&checksum);
    std::string_view payload = bytes.substr(kHeaderSize);
    if (version != kVersion || payload.size() != length || Crc32(payload) != checksum) {
        return false;
    }
    Hive decoded;
    Reader in(payload);
    uint32_t keyCount = 0;
    if (!in.U32(&keyCount) || keyCount == 0) return false;
    for (uint32_t i = 0; i < keyCount; ++i) {
        if (!DecodeKey(in, &decoded, i == 0)) return false;
    }
    if (!in.AtEnd()) return false;
    *hive = std::move(decoded);
    return true;
}

bool SplitKeyPath(std::wstring_view path, std::vector<std::wstring_view>* parts) {
    parts->clear();
    if (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
    if (path.empty()) return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = std::min(path.find(L'\\', start), path.size());
        std::wstring_view part = path.substr(start, end - start);
        if (part.empty() || part.size() > kMaxKeyNameLength) return false;
        if (part.find(L'\0') != std::wstring_view::npos) return false;
        parts->push_back(part);
        start = end + 1;
    }
    return true;
}

bool JoinKeyPath(std::wstring_view base, std::wstring_view sub, std::wstring* joined) {
    std::vector<std::wstring_view> parts;
    if (!SplitKeyPath(sub, &parts)) return false;
    joined->assign(base);
    for (std::wstring_view part : parts) {
        if (!joined->empty()) joined->push_back(L'\\');
        joined->append(part);
    }
    return true;
}

}  // namespace sim::registry
