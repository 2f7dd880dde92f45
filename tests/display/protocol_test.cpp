// The session between a program and the device's server: the record a
// program publishes survives its binary form whatever the titles hold, and
// the decoders refuse every body that is not of the form, out of the
// screen's range or naming another process's window; the pending damage in
// shared memory wakes the server once per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "control/frame_buffer.h"
#include "core/text.h"
#include "protocol/messages.h"
#include "protocol/record.h"

namespace {

namespace protocol = sim::protocol;

constexpr uint64_t kOwner = 0x12;  // the process of the handles below

HWND Handle(uintptr_t v) {
    return reinterpret_cast<HWND>(v);
}

protocol::State FullState() {
    protocol::State s;
    s.active = Handle(0x12345670);
    s.bar = {L"Réglages du son \"1\"", true};
    s.windows.push_back(
        {Handle(0x12345670), protocol::Kind::Dialog, true, true, {0, 52, 480, 588}, 99, L"Mirelo"});
    s.windows.push_back(
        {Handle(0x12345680), protocol::Kind::Box, true, false, {20, 300, 440, 160}, 100, L""});
    s.windows.push_back({Handle(0x12345690),
                         protocol::Kind::Menu,
                         false,
                         false,
                         {-4096, 8192, 120, 82},
                         101,
                         L"a b\nc"});
    s.box = sim::display::wm::BoxInfo{L"Error", L"Couldn't open\tskin.bmp!"};
    s.menu = std::vector<sim::display::wm::MenuItemInfo>{{1, L"Profile 1"}, {7, L"Show"}};
    s.tray.push_back({Handle(0x12345670), 1, WM_USER + 1, 0xdeadbeef});
    return s;
}

// The message's body, without the frame and message headers.
std::string BodyOf(const std::string& frame) {
    std::optional<protocol::Message> m =
        protocol::ParseMessage(std::string_view(frame).substr(sim::control::kFrameHeader));
    EXPECT_TRUE(m.has_value());
    return m ? std::string(m->body) : std::string();
}

void PutU32(std::string* body, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*body)[at + i] = static_cast<char>(v >> (8 * i));
}

// The counted parts of the record, each with its bound.
enum class Part { Windows, MenuItems, TrayIcons, TextBytes };

size_t BoundOf(Part part) {
    switch (part) {
        case Part::Windows:
            return protocol::kMaxWindows;
        case Part::MenuItems:
            return protocol::kMaxMenuItems;
        case Part::TrayIcons:
            return protocol::kMaxTrayIcons;
        case Part::TextBytes:
            return protocol::kMaxText;
    }
    return 0;
}

// FullState with one part holding n alike elements: windows, menu items,
// tray icons, or bytes of the box's text.
protocol::State FullStateWith(Part part, size_t n) {
    protocol::State s = FullState();
    switch (part) {
        case Part::Windows:
            s.windows.assign(n, {Handle(0x12345670),
                                 protocol::Kind::Dialog,
                                 true,
                                 false,
                                 {0, 52, 480, 588},
                                 99,
                                 L"w"});
            break;
        case Part::MenuItems:
            s.menu.emplace(n, sim::display::wm::MenuItemInfo{1401, L"Profile 1"});
            break;
        case Part::TrayIcons:
            s.tray.assign(n, {Handle(0x12345670), 1, WM_USER + 1, 0xdeadbeef});
            break;
        case Part::TextBytes:
            s.box->text.assign(n, L't');
            break;
    }
    return s;
}

// The body of FullStateWith(part, n), also for an n past the bound, which
// the encoder would cut: the bodies for n - 2 and n - 1 elements differ
// first at the part's 16-bit count, and one more element goes in behind it.
std::string BodyWith(Part part, size_t n) {
    std::string fewer = BodyOf(protocol::EncodeState(FullStateWith(part, n - 2)));
    std::string more = BodyOf(protocol::EncodeState(FullStateWith(part, n - 1)));
    size_t count = static_cast<size_t>(
        std::mismatch(fewer.begin(), fewer.end(), more.begin()).first - fewer.begin());
    size_t element = more.size() - fewer.size();
    std::string body = more;
    body.insert(count + 2, more, count + 2, element);
    body[count] = static_cast<char>(n & 0xff);
    body[count + 1] = static_cast<char>(n >> 8);
    return body;
}

TEST(SessionRecord, SurvivesItsBinaryForm) {
    for (const protocol::State& s : {protocol::State{}, FullState()}) {
        std::optional<protocol::State> back =
            protocol::DecodeState(BodyOf(protocol::EncodeState(s)), kOwner);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == s);
    }
    protocol::State noMenu = FullState();
    noMenu.menu.reset();
    EXPECT_FALSE(*protocol::DecodeState(BodyOf(protocol::EncodeState(noMenu))) == FullState());

    // Every counted part holds exactly its bound.
    const std::pair<Part, const char*> parts[] = {{Part::Windows, "windows"},
                                                  {Part::MenuItems, "menu items"},
                                                  {Part::TrayIcons, "tray icons"},
                                                  {Part::TextBytes, "bytes of a text"}};
    for (auto [part, what] : parts) {
        size_t bound = BoundOf(part);
        SCOPED_TRACE(what);
        protocol::State full = FullStateWith(part, bound);
        std::string body = BodyOf(protocol::EncodeState(full));
        std::optional<protocol::State> back = protocol::DecodeState(body, kOwner);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == full);
        // What the refusals below build one past the bound is built the same
        // way here, and is the encoder's own body.
        EXPECT_EQ(BodyWith(part, bound), body);
    }
}

TEST(SessionRecord, RefusesWhatIsNotOfItsFormOrNotTheSendersOwn) {
    const std::string good = BodyOf(protocol::EncodeState(FullState()));
    ASSERT_TRUE(protocol::DecodeState(good, kOwner).has_value());
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(protocol::DecodeState(good.substr(0, cut)).has_value()) << cut;
    }
    // The first window's fields: after the active window, the bar's ok
    // button and caption, and the count.
    size_t caption = sim::ToUtf8(FullState().bar.caption).size();
    size_t window = 8 + 1 + 2 + caption + 2;
    size_t kind = window + 8, x = window + 11, y = x + 4, width = y + 4, height = width + 4;
    struct Case {
        const char* what;
        std::function<void(std::string*)> change;
        uint64_t owner;
    };
    const Case cases[] = {
        {"a byte too many", [](std::string* b) { b->push_back(0); }, kOwner},
        {"a kind that does not exist", [&](std::string* b) { (*b)[kind] = 3; }, kOwner},
        {"a flag that is not 0 or 1", [&](std::string* b) { (*b)[kind + 1] = 2; }, kOwner},
        {"x near 2^31", [&](std::string* b) { PutU32(b, x, INT_MAX - 10); }, kOwner},
        {"y below the screen's range",
         [&](std::string* b) { PutU32(b, y, static_cast<uint32_t>(-4097)); }, kOwner},
        {"wider than any screen", [&](std::string* b) { PutU32(b, width, 4097); }, kOwner},
        {"a negative height", [&](std::string* b) { PutU32(b, height, static_cast<uint32_t>(-4)); },
         kOwner},
        {"windows of another process", [](std::string*) {}, kOwner + 1},
        {"more windows than a program may have",
         [](std::string* b) { *b = BodyWith(Part::Windows, protocol::kMaxWindows + 1); }, kOwner},
        {"more menu items than a menu may have",
         [](std::string* b) { *b = BodyWith(Part::MenuItems, protocol::kMaxMenuItems + 1); },
         kOwner},
        {"more tray icons than a program may have",
         [](std::string* b) { *b = BodyWith(Part::TrayIcons, protocol::kMaxTrayIcons + 1); },
         kOwner},
        {"a text longer than a text may be",
         [](std::string* b) { *b = BodyWith(Part::TextBytes, protocol::kMaxText + 1); }, kOwner},
    };
    for (const Case& c : cases) {
        std::string body = good;
        c.change(&body);
        EXPECT_FALSE(protocol::DecodeState(body, c.owner).has_value()) << c.what;
    }
    // A window handle alone is not enough: the active window and the tray's
    // too must be the sender's.
    protocol::State spoofed = FullState();
    spoofed.windows.clear();
    spoofed.active = Handle(0x13345670);
    EXPECT_FALSE(protocol::DecodeState(BodyOf(protocol::EncodeState(spoofed)), kOwner));
    spoofed.active = nullptr;
    spoofed.tray[0].window = Handle(0x13345670);
    EXPECT_FALSE(protocol::DecodeState(BodyOf(protocol::EncodeState(spoofed)), kOwner));
}

TEST(SessionMessages, InputSurvivesItsFormAndOddInputIsRefused) {
    using protocol::InputKind;
    const protocol::Input inputs[] = {
        {InputKind::Down, 0, 0, 0, 0, 0, 0, ""},
        {InputKind::Move, 479, 639, 0, 0, 0, 0, ""},
        {InputKind::Pick, 0, 0, 0, 0, 0, 0, "Profile 2"},
        {InputKind::Post, 0, 0, 0x12345670, WM_USER + 7, 7, WM_LBUTTONUP, ""},
        {InputKind::Show, 5, 0, 0x12345670, 0, 0, 0, ""},
        {InputKind::Resize, 640, 480, 0, 1, 0, 0, ""},
    };
    for (const protocol::Input& in : inputs) {
        std::string frame = protocol::EncodeInput(42, in);
        std::optional<protocol::Message> m =
            protocol::ParseMessage(std::string_view(frame).substr(sim::control::kFrameHeader));
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->type, protocol::Type::Input);
        EXPECT_EQ(m->serial, 42u);
        EXPECT_EQ(protocol::DecodeInput(m->body), in);
    }
    std::string body = BodyOf(protocol::EncodeInput(1, inputs[0]));
    body[0] = static_cast<char>(protocol::kLastInputKind + 1);
    EXPECT_FALSE(protocol::DecodeInput(body));
    EXPECT_FALSE(protocol::DecodeInput(body.substr(0, body.size() - 1)));

    // The header: a type nobody defined, a reserved field that is not zero.
    std::string header = protocol::Frame(protocol::Type::Damage, 0, "").substr(4);
    EXPECT_TRUE(protocol::ParseMessage(header));
    for (size_t at : {0u, 2u}) {
        std::string odd = header;
        odd[at] = 99;
        EXPECT_FALSE(protocol::ParseMessage(odd)) << at;
    }
    EXPECT_FALSE(protocol::ParseMessage(header.substr(0, 7)));
}

// A program's calls and the server's answers: what goes comes back, an
// answer holds only as many windows as its bound lets it, and a body that
// says more than it holds is refused.
TEST(SessionMessages, CallsAndAnswersSurviveTheirFormWithinTheirBounds) {
    using protocol::CallKind;
    for (const protocol::Call& call :
         {protocol::Call{CallKind::Windows, 0, 0}, protocol::Call{CallKind::Show, 0x12345670, 5},
          protocol::Call{CallKind::Foreground, 0x12345671, 0}}) {
        EXPECT_EQ(protocol::DecodeCall(BodyOf(protocol::EncodeCall(3, call))), call);
    }
    std::string call = BodyOf(protocol::EncodeCall(3, {CallKind::Show, 16, 1}));
    EXPECT_FALSE(protocol::DecodeCall(call.substr(0, call.size() - 1)));
    EXPECT_FALSE(protocol::DecodeCall(call + "x"));
    call[0] = static_cast<char>(protocol::kLastCallKind + 1);
    EXPECT_FALSE(protocol::DecodeCall(call));

    protocol::Answer answer{0, 1, "", {{0x12000010, true, "Probe"}, {0x13000010, false, "Ä"}}};
    EXPECT_EQ(protocol::DecodeAnswer(BodyOf(protocol::EncodeAnswer(7, answer))), answer);
    protocol::Answer failure{1, 0, "the program (pid 9) did not answer 'show'", {}};
    EXPECT_EQ(protocol::DecodeAnswer(BodyOf(protocol::EncodeAnswer(7, failure))), failure);

    // Many long titles: the answer is cut to its bound, and still decodes.
    protocol::Answer many;
    many.windows.assign(protocol::kMaxListedWindows + 10,
                        {0x12000010, true, std::string(protocol::kMaxText, 't')});
    std::string body = BodyOf(protocol::EncodeAnswer(7, many));
    EXPECT_LE(body.size(), protocol::kMaxAnswerBody);
    std::optional<protocol::Answer> cut = protocol::DecodeAnswer(body);
    ASSERT_TRUE(cut);
    EXPECT_GT(cut->windows.size(), 100u);
    EXPECT_LT(cut->windows.size(), many.windows.size());

    // A count larger than what follows, or than the bound.
    std::string listed = BodyOf(protocol::EncodeAnswer(7, answer));
    size_t countAt = 4 + 4 + 2;  // status, result, an empty text
    std::string more = listed;
    more[countAt] = 3;
    EXPECT_FALSE(protocol::DecodeAnswer(more));
    std::string huge = listed;
    huge[countAt + 3] = 0x7f;
    EXPECT_FALSE(protocol::DecodeAnswer(huge));
    EXPECT_FALSE(protocol::DecodeAnswer(listed.substr(0, listed.size() - 1)));
}

TEST(SessionMessages, SizesFromAProgramAreBoundedBeforeAnythingIsAllocated) {
    for (auto [width, height] : {std::pair{0, 10}, {10, 0}, {4097, 10}, {10, 4097}, {-1, -1}}) {
        EXPECT_FALSE(protocol::DecodeSurface(BodyOf(protocol::EncodeSurface({16, width, height}))))
            << width << "x" << height;
    }
    EXPECT_TRUE(protocol::DecodeSurface(BodyOf(protocol::EncodeSurface({16, 4096, 4096}))));

    std::string pixels(16 * 16 * 4, '\xff');
    EXPECT_TRUE(protocol::DecodeIcon(BodyOf(protocol::EncodeIcon({1, 16, 16, pixels}))));
    EXPECT_FALSE(protocol::DecodeIcon(BodyOf(protocol::EncodeIcon({1, 16, 17, pixels}))));
    EXPECT_FALSE(protocol::DecodeIcon(BodyOf(protocol::EncodeIcon({1, 257, 1, pixels}))));
}

TEST(PendingDamage, WakesTheServerOncePerRunAndAddsUp) {
    std::vector<uint8_t> shared(protocol::SharedPixelsSize(4, 4));
    EXPECT_TRUE(protocol::AddPendingDamage(shared.data(), RECT{1, 2, 3, 4}));
    EXPECT_FALSE(protocol::AddPendingDamage(shared.data(), RECT{0, 3, 2, 5}));
    RECT taken = protocol::TakePendingDamage(shared.data());
    EXPECT_EQ(std::vector<LONG>({taken.left, taken.top, taken.right, taken.bottom}),
              std::vector<LONG>({0, 2, 3, 5}));
    RECT none = protocol::TakePendingDamage(shared.data());
    EXPECT_TRUE(none.left >= none.right);
    EXPECT_TRUE(protocol::AddPendingDamage(shared.data(), RECT{0, 0, 4, 4}));
}

}  // namespace
