// HKEY_CURRENT_USER to and from the .reg text that registry editors write.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/text.h"
#include "hive_file.h"
#include "registry/registry_store.h"

namespace sim::registry {
namespace {

// Export takes one loaded hive, walks its keys and turns each value into a single line. Import
// works in two stages: the bytes are decoded, split into lines and parsed into a list of Change
// records, and only then does UpdateHive run Apply over that list. Because parsing ends before the
// registry lock is taken, malformed text fails without the hive being touched. The parsing helpers
// report trouble by throwing ParseError, which ImportText catches and turns into its one-line
// error. The value forms written by FormatValue and read by ParseValueLine mirror each other, so a
// change to one needs the same change in the other.
constexpr std::wstring_view kHeader = L"Windows Registry Editor Version 5.00";
constexpr std::wstring_view kRootName = L"HKEY_CURRENT_USER";

// ---------------------------------------------------------------- export

std::string Quote(std::wstring_view text) {
    std::string out = "\"";
    // Escaping after the conversion to UTF-8 works because every byte of a multi-byte character is
    // 0x80 or above, so none can look like a backslash or a quote. The text a\b comes out as
    // "a\\b".
    for (char c : ToUtf8(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string HexList(std::span<const uint8_t> data) {
    std::string out;
    // Room for a comma, two digits and the terminating null. The bytes 1 and 171 give 01,ab; no
    // bytes give an empty list, which ParseHexList reads back as no bytes.
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof(byte), i ? ",%02x" : "%02x", data[i]);
        out += byte;
    }
    return out;
}

// A REG_SZ is written as "text" only when reading that text back gives the
// very same bytes: one terminating null, nothing that would break the line.
std::optional<std::wstring> PlainString(std::span<const uint8_t> data) {
    // Data that is empty or ends inside a character cannot be written as text, so FormatValue
    // falls back to its hex form.
    if (data.size() < sizeof(wchar_t) || data.size() % sizeof(wchar_t) != 0) return std::nullopt;
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    // Copied rather than cast, since a span of bytes need not be aligned for wchar_t.
    std::memcpy(text.data(), data.data(), data.size());
    if (text.back() != L'\0') return std::nullopt;
    // Only the last null goes. Any other null is still in the text and is refused below as a code
    // under 0x20.
    text.pop_back();
    for (wchar_t c : text) {
        auto code = static_cast<uint32_t>(c);
        // Control characters include the line feed that would end the line early; surrogates and
        // codes above 0x10FFFF have no valid UTF-8 form.
        if (code < 0x20 || code == 0x7F || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
    }
    return text;
}

// Picks the most readable form that keeps the bytes. A REG_DWORD whose data is not 4 bytes long,
// or a REG_SZ that PlainString refuses, drops through to hex(type), which can carry data of any
// length.
std::string FormatValue(const Value& value) {
    std::string line = value.name.empty() ? "@" : Quote(value.name);
    line += '=';
    char head[32];
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // Lowest byte first: 78 56 34 12 becomes dword:12345678. The top byte is made unsigned
        // before its shift so that it cannot run into the sign bit of an int.
        uint32_t number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                          uint32_t{value.data[3]} << 24;
        std::snprintf(head, sizeof(head), "dword:%08x", number);
        return line + head;
    }
    if (value.type == REG_SZ) {
        if (auto text = PlainString(value.data)) return line + Quote(*text);
    }
    if (value.type == REG_BINARY) return line + "hex:" + HexList(value.data);
    std::snprintf(head, sizeof(head), "hex(%x):", static_cast<unsigned>(value.type));
    return line + head + HexList(value.data);
}

// ---------------------------------------------------------------- import

struct Change {
    // The key kinds use only `key`, RemoveValue also uses `name`, and SetValue uses every field.
    enum Kind { AddKey, RemoveKey, SetValue, RemoveValue } kind;
    // Relative to HKEY_CURRENT_USER, so empty means the root itself.
    std::wstring key;
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// Helpers throw this without a line number and Parse puts "line N: " in front. BadEncoding adds
// the number itself, because decoding happens before there are lines to count.
struct ParseError {
    std::string message;
};

static_assert(kMaxValueSize == 1 << 20 && kMaxHiveSize == 256 << 20,
              "say the limits in the messages below");

ParseError BadEncoding(size_t line, const char* encoding) {
    return ParseError{"line " + std::to_string(line) + ": the text is not valid " + encoding};
}

// Little-endian UTF-16 after its mark; a lone surrogate or a last half unit
// is an error.
std::wstring DecodeUtf16(std::string_view bytes) {
    // Reads bytes i and i + 1, so callers must have checked that both are there.
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) |
                                     static_cast<uint8_t>(bytes[i + 1]) << 8);
    };
    std::wstring out;
    size_t line = 1;
    for (size_t i = 2; i < bytes.size(); i += 2) {
        if (i + 1 == bytes.size()) throw BadEncoding(line, "UTF-16");
        uint32_t c = unit(i);
        // A high surrogate needs a whole second unit after it, hence the test of i + 3 before that
        // unit is read.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2
            // passes over the low surrogate, which would otherwise be refused as a lone one on the
            // next round.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            throw BadEncoding(line, "UTF-16");
        }
        if (c == L'\n') ++line;
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::wstring DecodeText(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        return DecodeUtf16(bytes);
    }
    // A mark left in place would become part of the first line, which would then not equal the
    // header.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::wstring text;
    size_t bad = 0;
    if (!DecodeUtf8(bytes, &text, &bad)) {
        std::string_view before = bytes.substr(0, bad);
        throw BadEncoding(1 + std::count(before.begin(), before.end(), '\n'), "UTF-8");
    }
    return text;
}

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r';
}

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWithFolded(std::wstring_view text, std::wstring_view prefix) {
    // Callers cut off the prefix by its written length afterwards, such as 6 for dword:, so the
    // comparison covers exactly that many characters.
    return text.size() >= prefix.size() && Fold(text.substr(0, prefix.size())) == Fold(prefix);
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

uint32_t ParseHexNumber(std::wstring_view digits, const char* what) {
    // At most 8 digits keep the number within 32 bits, so the shift below loses nothing. For 1f
    // the loop goes from 1 to 1 << 4 | 15 = 31.
    if (digits.empty() || digits.size() > 8) {
        throw ParseError{std::string(what) + " needs 1 to 8 hex digits, not " + Excerpt(digits)};
    }
    uint32_t number = 0;
    for (wchar_t c : digits) {
        int digit = HexDigit(c);
        if (digit < 0) {
            throw ParseError{std::string(what) + " is not a hex number: " + Excerpt(digits)};
        }
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    return number;
}

std::vector<uint8_t> ParseHexList(std::wstring_view list) {
    std::vector<uint8_t> bytes;
    list = Trim(list);
    // An empty list is a valid value of no bytes; an empty item between commas is an error.
    if (list.empty()) return bytes;
    size_t start = 0;
    // The bound includes the end so that a trailing comma is noticed: for 01, the second round
    // starts at 3, the list's size, and finds an empty item.
    while (start <= list.size()) {
        size_t comma = std::min(list.find(L',', start), list.size());
        std::wstring_view item = Trim(list.substr(start, comma - start));
        if (item.empty() || item.size() > 2) {
            throw ParseError{"expected a byte of 2 hex digits in the list, not " + Excerpt(item)};
        }
        bytes.push_back(static_cast<uint8_t>(ParseHexNumber(item, "a byte")));
        // Checked at each byte, so an oversized list stops here instead of being collected whole.
        if (bytes.size() > kMaxValueSize) throw ParseError{"the value is larger than 1 MiB"};
        start = comma + 1;
    }
    return bytes;
}

// A "quoted" name or string at `*pos`, with \\ and \" as its escapes.
std::wstring ParseQuoted(std::wstring_view line, size_t* pos) {
    std::wstring text;
    // `*pos` must be at the opening quote, which is skipped without a check.
    size_t i = *pos + 1;
    for (; i < line.size() && line[i] != L'"'; ++i) {
        if (line[i] == L'\\') {
            if (i + 1 >= line.size() || (line[i + 1] != L'\\' && line[i + 1] != L'"')) {
                throw ParseError{"only \\\\ and \\\" may follow a backslash in a string"};
            }
            // Steps onto the escaped character, so it is added as it is and an escaped quote does
            // not end the loop.
            ++i;
        }
        text += line[i];
    }
    if (i >= line.size()) throw ParseError{"a string is missing its closing quote"};
    *pos = i + 1;
    return text;
}

void ExpectEnd(std::wstring_view rest) {
    // Even a ; comment after a quoted string is refused; comments need a line of their own.
    if (!Trim(rest).empty()) {
        throw ParseError{"unexpected text after the value: " + Excerpt(Trim(rest))};
    }
}

void ExpectName(std::wstring_view name) {
    // RegSetValueExW makes the same check, so an import cannot store a name that the call would
    // refuse.
    if (const char* problem = ValueNameProblem(name)) {
        throw ParseError{problem + (": " + Excerpt(name))};
    }
}

// `"name"=data` or `@=data` of the key `key`.
Change ParseValueLine(std::wstring_view line, const std::wstring& key) {
    Change change{Change::SetValue, key, {}, REG_NONE, {}};
    size_t pos = 0;
    // Parse passes only lines that begin with a quote or @. With @ the name stays empty, which is
    // how FormatValue recognises the unnamed value.
    if (line[0] == L'@') {
        pos = 1;
    } else {
        change.name = ParseQuoted(line, &pos);
        ExpectName(change.name);
    }
    std::wstring_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest[0] != L'=') throw ParseError{"expected '=' after the value's name"};
    rest = Trim(rest.substr(1));
    if (rest == L"-") {
        change.kind = Change::RemoveValue;
    } else if (!rest.empty() && rest[0] == L'"') {
        size_t end = 0;
        std::wstring text = ParseQuoted(rest, &end);
        ExpectEnd(rest.substr(end));
        change.type = REG_SZ;
        // One character more than the text, for the terminating null that PlainString expects:
        // "ab" is stored as three wchar_t.
        change.data.resize((text.size() + 1) * sizeof(wchar_t));
        std::memcpy(change.data.data(), text.c_str(), change.data.size());
    } else if (StartsWithFolded(rest, L"dword:")) {
        uint32_t number = ParseHexNumber(Trim(rest.substr(6)), "a dword");
        change.type = REG_DWORD;
        change.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                       static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    } else if (StartsWithFolded(rest, L"hex:")) {
        change.type = REG_BINARY;
        change.data = ParseHexList(rest.substr(4));
    } else if (StartsWithFolded(rest, L"hex(")) {
        // In hex(2): the close is at 5, so the type is the single character at 4 and the list
        // starts at 7.
        size_t close = rest.find(L"):");
        if (close == std::wstring_view::npos) throw ParseError{"expected hex(TYPE):"};
        change.type = ParseHexNumber(rest.substr(4, close - 4), "the type");
        change.data = ParseHexList(rest.substr(close + 2));
    } else {
        throw ParseError{"expected \"text\", dword:, hex:, hex(TYPE): or - after '=', not " +
                         Excerpt(rest)};
    }
    // ParseHexList has already limited its bytes; this catches a quoted string that is too long.
    if (change.data.size() > kMaxValueSize) throw ParseError{"the value is larger than 1 MiB"};
    return change;
}

// `[HKEY_CURRENT_USER\path]` or `[-HKEY_CURRENT_USER\path]`.
Change ParseKeyLine(std::wstring_view line) {
    // A lone [ also fails here, so the line has at least two characters and the size() - 2 below
    // cannot wrap around.
    if (line.back() != L']') throw ParseError{"a key line must end with ']'"};
    std::wstring_view inner = line.substr(1, line.size() - 2);
    Change change{Change::AddKey, {}, {}, REG_NONE, {}};
    if (!inner.empty() && inner[0] == L'-') {
        change.kind = Change::RemoveKey;
        inner.remove_prefix(1);
    }
    size_t slash = inner.find(L'\\');
    std::wstring_view root = inner.substr(0, slash);
    if (Fold(root) != Fold(kRootName)) {
        throw ParseError{"only HKEY_CURRENT_USER can be imported, not " + Excerpt(root)};
    }
    std::wstring_view sub = slash == std::wstring_view::npos ? L"" : inner.substr(slash + 1);
    // Tells a root followed by a bare backslash, which is an error, from the root alone, which is
    // allowed.
    if (slash != std::wstring_view::npos && Trim(sub).empty()) {
        throw ParseError{"the key path is empty after the backslash"};
    }
    if (!sub.empty() && sub[0] == L'\\') throw ParseError{"the key path has an empty name"};
    const char* problem = nullptr;
    if (!JoinKeyPath(L"", sub, &change.key, &problem)) {
        throw ParseError{problem + (": " + Excerpt(sub))};
    }
    // Naming the root without the minus stays allowed, since values can be set directly on it.
    if (change.kind == Change::RemoveKey && change.key.empty()) {
        throw ParseError{"HKEY_CURRENT_USER itself cannot be deleted"};
    }
    return change;
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Including the end makes even empty text yield one empty line, which Parse relies on when it
    // looks at lines[0].
    while (start <= text.size()) {
        size_t end = std::min(text.find(L'\n', start), text.size());
        std::wstring_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<Change> Parse(std::string_view bytes) {
    std::vector<std::wstring> lines = SplitLines(DecodeText(bytes));
    std::vector<Change> changes;
    if (Trim(lines[0]) != kHeader) {
        throw ParseError{"line 1: the first line must be \"Windows Registry Editor Version 5.00\""};
    }
    std::wstring currentKey;
    bool inKey = false;  // false before the first [key] and after a [-key]
    for (size_t i = 1; i < lines.size(); ++i) {
        // Taken before continuation lines move `i`, so an error in a joined value names the line
        // where it began.
        size_t number = i + 1;
        std::wstring line(Trim(lines[i]));
        try {
            if (line.empty() || line[0] == L';') continue;
            if (line[0] == L'[') {
                changes.push_back(ParseKeyLine(line));
                // Values under a removed key are refused, because applying them would create that
                // key again.
                inKey = changes.back().kind == Change::AddKey;
                currentKey = changes.back().key;
                continue;
            }
            if (line[0] != L'"' && line[0] != L'@') {
                throw ParseError{"expected a [key], a \"name\"=value, @=value or a comment, not " +
                                 Excerpt(line)};
            }
            // A long list of bytes goes on over lines that end with a backslash.
            while (line.back() == L'\\' && i + 1 < lines.size()) {
                line.pop_back();
                line += Trim(lines[++i]);
            }
            if (!inKey) throw ParseError{"a value must follow the [key] it belongs to"};
            changes.push_back(ParseValueLine(line, currentKey));
        } catch (const ParseError& error) {
            throw ParseError{"line " + std::to_string(number) + ": " + error.message};
        }
    }
    return changes;
}

// Changes are applied in the order of the text, so removing a key and then adding it leaves it
// empty. The result tells UpdateHive whether to write the file at all. Value data is moved out, so
// a list can be applied only once.
bool Apply(Hive& hive, std::vector<Change>& changes) {
    bool changed = false;
    bool created = false;
    for (Change& change : changes) {
        switch (change.kind) {
            case Change::AddKey:
                hive.Create(change.key, &created);
                changed |= created;
                break;
            case Change::RemoveKey:
                changed |= hive.DeleteTree(change.key);
                break;
            case Change::SetValue:
                // Parse places the AddKey of this key earlier with no removal in between, so the
                // key exists by now and `created` need not be counted. The |= still runs its right
                // side when `changed` is already true, which || would not.
                changed |= hive.Create(change.key, &created)
                               .SetValue(change.name, change.type, std::move(change.data));
                break;
            case Change::RemoveValue:
                // A key or value that is not there is no error; it simply changes nothing.
                if (Key* key = hive.Find(change.key)) changed |= key->DeleteValue(change.name);
                break;
        }
    }
    return changed;
}

// The whole of `file`, whatever it is (a pipe too), up to the size of the
// largest hive; `*error` says in one line why not.
bool ReadRegFile(const std::filesystem::path& file, std::string* bytes, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot read " + file.string() + ": " + why;
        return false;
    };
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // Tested before the append, so `bytes` never grows past the limit. The size is counted
        // while reading because a pipe cannot tell it beforehand.
        if (bytes->size() + static_cast<size_t>(n) > kMaxHiveSize) {
            close(fd);
            return fail("larger than 256 MiB");
        }
        bytes->append(buffer, static_cast<size_t>(n));
    }
    // Saved first, because close may overwrite errno. It has a meaning only when the loop ended
    // with n below 0.
    int readError = errno;
    close(fd);
    return n == 0 || fail(std::strerror(readError));
}

}  // namespace

bool ExportCurrentUser(std::string* text, std::string* error) {
    auto hive = LoadHive(error);
    if (!hive) return false;
    std::string out = ToUtf8(kHeader) + "\n\n";
    for (const auto& [folded, key] : hive->Keys()) {
        // The root exists without being written, so it is left out when it has no values. Other
        // keys without values still get their line, or an import would lose them.
        if (key.path().empty() && key.values().empty()) continue;
        out +=
            '[' + ToUtf8(kRootName) + (key.path().empty() ? "" : "\\") + ToUtf8(key.path()) + "]\n";
        for (const Value& value : key.values()) out += FormatValue(value) + '\n';
        out += '\n';
    }
    *text = std::move(out);
    return true;
}

std::string ExportCurrentUser() {
    std::string text;
    // With a null error, LoadHive gives the reason on standard error instead.
    return ExportCurrentUser(&text, nullptr) ? text : std::string();
}

bool ImportText(std::string_view text, std::string* error) {
    std::vector<Change> changes;
    std::string problem;
    try {
        changes = Parse(text);
    } catch (const ParseError& failure) {
        problem = failure.message;
    }
    // Each ParseError carries some text, so an empty `problem` means that parsing succeeded.
    if (problem.empty()) {
        // Passing `problem` keeps UpdateHive from printing the failure itself. It fills the string
        // for Failed but not for TooLarge, which therefore gets its message here.
        switch (UpdateHive([&](Hive& hive) { return Apply(hive, changes); }, &problem)) {
            case Update::Done:
                return true;
            case Update::TooLarge:
                problem = "the registry would grow larger than 256 MiB; nothing was imported";
                break;
            case Update::Failed:
                break;
        }
    }
    if (error) *error = problem;
    return false;
}

bool ImportFile(const std::filesystem::path& file, std::string* error) {
    std::string bytes;
    if (!ReadRegFile(file, &bytes, error)) return false;
    return ImportText(bytes, error);
}

}  // namespace sim::registry
