// The verbs that the program's display-owning process answers: each is sent
// as its words and the tool waits until the program has handled it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "control/control.h"
#include "core/device.h"
#include "core/screen_size.h"
#include "core/text.h"
#include "tool.h"

namespace mirelo_device {
namespace {

// Long enough for a program that is slow to settle, short enough that a
// hung one does not hang its caller forever.
constexpr int kAnswerTimeoutMs = 30000;

struct Answer {
    int code = kDone;
    bool ended = false;  // the program closed the connection while handling
    bool gone = false;   // with `quietWhenGone`: nothing of the device runs any more
    sim::control::Reply reply;
};

// One connection to the screen's owner for the whole run: a drag's steps
// each cost a round trip, not a connection.
sim::control::Channel& OwnerChannel(pid_t owner) {
    static sim::control::Channel channel;
    if (!channel.IsOpen() || channel.Peer() != owner) channel.Open(owner, kAnswerTimeoutMs);
    return channel;
}

// Whether the screen's owner, which dropped a request unanswered, has let go
// of the screen: an owner that is ending (the device's server after its last
// program) holds it until its process is gone, which a slow machine makes
// take a while after the connection closed.
bool OwnerLetGo(pid_t owner) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (sim::control::DisplayOwner() == owner) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// With `quietWhenGone`, a screen's owner that ended just before it could
// answer (the device's server after its last program) is told apart from
// a failure, and nothing is printed for it.
Answer Ask(const std::vector<std::string>& words, bool quietWhenGone = false) {
    Answer answer;
    pid_t owner = sim::control::DisplayOwner();
    if (owner == 0) {
        answer.code = NoProgram();
        return answer;
    }
    using sim::control::CallResult;
    CallResult result = OwnerChannel(owner).Exchange(sim::control::Request{words, {}},
                                                     &answer.reply, kAnswerTimeoutMs);
    if (quietWhenGone && result != CallResult::Replied && result != CallResult::TimedOut &&
        OwnerLetGo(owner) && sim::control::DisplayOwner() == 0) {
        answer.gone = true;
        return answer;
    }
    switch (result) {
        case CallResult::Replied:
            if (answer.reply.status != kDone) {
                std::fprintf(stderr, "mirelo-device: %s\n", answer.reply.text.c_str());
                answer.code = answer.reply.status == kBadArguments ? kBadArguments : kFailed;
            }
            break;
        case CallResult::Closed:
            answer.ended = true;
            break;
        case CallResult::Unreachable:
            answer.code = NoProgram();
            break;
        case CallResult::TimedOut:
            answer.code = Fail("the program did not answer '" + words[0] + "'");
            break;
    }
    return answer;
}

// Input verbs: a program that ends while handling its input has handled it.
int Give(const std::vector<std::string>& words) {
    return Ask(words).code;
}

// Verbs whose answer is wanted: a program that ends first has not given it.
Answer Query(const std::vector<std::string>& words) {
    Answer answer = Ask(words);
    if (answer.ended) answer.code = Fail("the program ended before answering '" + words[0] + "'");
    return answer;
}

struct Position {
    int x = 0;
    int y = 0;
};

bool ParsePosition(const std::string& x, const std::string& y, Position* position) {
    return ParseInt(x, &position->x) && ParseInt(y, &position->y);
}

int NotAPosition(const std::string& verb, const std::string& x, const std::string& y) {
    return BadArguments(verb + ": a position is two whole numbers of pixels, not '" + x + "' '" +
                        y + "'");
}

std::vector<std::string> At(const char* verb, Position p) {
    return {verb, std::to_string(p.x), std::to_string(p.y)};
}

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The screen that input lands on: the running program's, which may have been
// turned, or the configured one when no program runs.
bool CurrentScreen(ScreenSize* screen, int* code) {
    if (sim::control::DisplayOwner() == 0) {
        const sim::device::Config& config = sim::device::Current();
        *screen = ScreenSize{config.screenWidth, config.screenHeight};
        return true;
    }
    Answer answer = Query({"screen-size"});
    if (answer.code != kDone) {
        *code = answer.code;
        return false;
    }
    if (!sim::device::ParseScreenSize(answer.reply.text, &screen->width, &screen->height)) {
        *code = Fail("the program sent a malformed screen size");
        return false;
    }
    return true;
}

// A point off the screen is a bad argument: a pen cannot touch there.
bool OnScreen(const std::vector<Position>& points, int* code) {
    ScreenSize screen;
    if (!CurrentScreen(&screen, code)) return false;
    for (Position p : points) {
        if (p.x < 0 || p.y < 0 || p.x >= screen.width || p.y >= screen.height) {
            std::fprintf(stderr, "mirelo-device: (%d, %d) is off the screen, which is %dx%d\n", p.x,
                         p.y, screen.width, screen.height);
            *code = kBadArguments;
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseInt(const std::string& text, int* value) {
    return sim::ParseNumber(text, value, -999999, 999999);
}

bool ParseUnsigned(const std::string& text, unsigned* value) {
    return sim::ParseNumber(text, value, 0u, 999999999u);
}

int Status(const Args& args) {
    if (!args.empty()) return WrongCount("status", args.size());
    if (sim::control::DisplayOwner() == 0) return OfflineStatus();
    Answer answer = Ask({"status"}, true);
    if (answer.gone) return OfflineStatus();
    if (answer.ended) return Fail("the program ended before answering 'status'");
    if (answer.code != kDone) return answer.code;
    std::string text = answer.reply.text;
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kDone;
}

int Point(const std::string& verb, const Args& args) {
    Position p;
    if (args.size() != 2) return WrongCount(verb + " X Y", args.size());
    if (!ParsePosition(args[0], args[1], &p)) return NotAPosition(verb, args[0], args[1]);
    if (int code = kDone; !OnScreen({p}, &code)) return code;
    return Give(At(verb.c_str(), p));
}

int Drag(const Args& args) {
    Position from, to;
    unsigned steps = 10;
    if (args.size() != 4 && args.size() != 5) {
        return WrongCount("drag X1 Y1 X2 Y2 [STEPS]", args.size());
    }
    if (!ParsePosition(args[0], args[1], &from)) return NotAPosition("drag", args[0], args[1]);
    if (!ParsePosition(args[2], args[3], &to)) return NotAPosition("drag", args[2], args[3]);
    if (args.size() == 5 && (!ParseUnsigned(args[4], &steps) || steps > 10000)) {
        return BadArguments("drag: STEPS is a whole number up to 10000, not '" + args[4] + "'");
    }
    // Checked before the stylus goes down, so that a refused drag leaves
    // nothing half done; the steps between lie on the line between the two.
    if (int code = kDone; !OnScreen({from, to}, &code)) return code;
    std::vector<std::vector<std::string>> events = {At("down", from)};
    for (unsigned i = 1; i <= steps; ++i) {
        double share = static_cast<double>(i) / steps;
        Position p{from.x + static_cast<int>(std::lround((to.x - from.x) * share)),
                   from.y + static_cast<int>(std::lround((to.y - from.y) * share))};
        events.push_back(At("move", p));
    }
    events.push_back(At("up", to));
    for (const auto& event : events) {
        Answer answer = Ask(event);
        if (answer.code != kDone || answer.ended) return answer.code;
    }
    return kDone;
}

int Plain(const std::string& verb, const Args& args) {
    if (!args.empty()) return WrongCount(verb, args.size());
    return Give({verb});
}

int Key(const Args& args) {
    if (args.size() != 1) return WrongCount("key KEY", args.size());
    if (args[0] != "escape")
        return BadArguments("key: the only key is escape, not '" + args[0] + "'");
    return Give({"key", "escape"});
}

int TrayTap(const Args& args) {
    unsigned id = 0;
    if (args.size() > 1) return WrongCount("tray-tap [ID]", args.size());
    if (args.size() == 1 && !ParseUnsigned(args[0], &id)) {
        return BadArguments("tray-tap: ID is a whole number, not '" + args[0] + "'");
    }
    if (args.empty()) return Give({"tray-tap"});
    return Give({"tray-tap", std::to_string(id)});
}

int MenuPick(const Args& args) {
    if (args.empty()) return WrongCount("menu-pick TEXT", 0);
    // Unquoted words are taken as one text: "menu-pick Profile 2".
    std::string text = args[0];
    for (size_t i = 1; i < args.size(); ++i) text += " " + args[i];
    return Give({"menu-pick", text});
}

int Screenshot(const Args& args) {
    if (args.size() != 1) return WrongCount("screenshot FILE", args.size());
    if (int refused = RefuseNonPngName(args[0]); refused != kDone) return refused;
    Answer answer = Query({"screenshot"});
    if (answer.code != kDone) return answer.code;
    int width = 0, height = 0;
    if (!sim::device::ParseScreenSize(answer.reply.text, &width, &height) ||
        answer.reply.blob.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 2) {
        return Fail("the program sent a malformed screen");
    }
    std::string error;
    if (!WritePng(args[0], width, height, answer.reply.blob, &error)) return Fail(error);
    return kDone;
}

}  // namespace mirelo_device
