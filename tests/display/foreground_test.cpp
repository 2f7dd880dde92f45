// The device's foreground through sequences of the programs' activations:
// the newest activation wins, the program that had it is told, and losing
// it to nobody is noticed once.
#include <gtest/gtest.h>

#include <vector>

#include "devserver/foreground_rule.h"

namespace {

using sim::devserver::Activation;
using sim::devserver::NextForeground;

// None may be 0, which stands for no program both as the foreground and as the one told.
constexpr pid_t kMirelo = 100, kProbe = 200, kThird = 300;

// One call of the rule: programs is the whole list at that moment, so a program missing from it
// has gone. The other fields are the expected result.
struct Step {
    std::vector<Activation> programs;
    pid_t foreground;
    pid_t told;  // deactivated
    bool lost;
};

struct Sequence {
    const char* what;
    std::vector<Step> steps;
};

// An activation is written as program, whether it is active, and a number that is higher the newer
// it is. With {kMirelo, true, 3} against {kProbe, true, 2} kMirelo wins, wherever it stands in the
// list.
TEST(Foreground, FollowsTheNewestActivation) {
    const Sequence sequences[] = {
        {"the first program takes it", {{{{kMirelo, true, 1}}, kMirelo, 0, false}}},
        {"a newer activation takes it; the one that had it is told",
         {{{{kMirelo, true, 1}}, kMirelo, 0, false},
          {{{kMirelo, true, 1}, {kProbe, true, 2}}, kProbe, kMirelo, false},
          {{{kMirelo, false, 1}, {kProbe, true, 2}}, kProbe, 0, false}}},
        {"an older program activated again takes it back",
         {{{{kMirelo, true, 1}, {kProbe, true, 2}}, kProbe, 0, false},
          {{{kMirelo, true, 3}, {kProbe, true, 2}}, kMirelo, kProbe, false}}},
        {"the foreground's program goes: the newest other active one has it",
         {{{{kMirelo, true, 1}, {kProbe, true, 2}, {kThird, true, 3}}, kThird, 0, false},
          {{{kMirelo, true, 1}, {kProbe, true, 2}}, kProbe, 0, false}}},
        {"its window hides and nobody else is active: lost once",
         {{{{kMirelo, true, 1}}, kMirelo, 0, false},
          {{{kMirelo, false, 1}, {kProbe, false, 0}}, 0, 0, true},
          {{{kMirelo, false, 1}, {kProbe, false, 0}}, 0, 0, false},
          {{{kMirelo, false, 1}, {kProbe, true, 5}}, kProbe, 0, false}}},
        {"the last program goes", {{{{kMirelo, true, 1}}, kMirelo, 0, false}, {{}, 0, 0, true}}},
        {"no program, no foreground", {{{}, 0, 0, false}}},
    };
    for (const Sequence& sequence : sequences) {
        // Nobody has the foreground when a sequence starts, so its first step tells no program.
        pid_t current = 0;
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            auto change = NextForeground(current, step.programs);
            EXPECT_EQ(change.foreground, step.foreground) << sequence.what << ", step " << i;
            // Told is 0 when the earlier holder has gone or is no longer active; only a program
            // still active is told that it was displaced.
            EXPECT_EQ(change.deactivated, step.told) << sequence.what << ", step " << i;
            EXPECT_EQ(change.lost, step.lost) << sequence.what << ", step " << i;
            // The result is the next step's starting point. That is how a loss shows once: after
            // it current is 0, and the same list again gives lost as false.
            current = change.foreground;
        }
    }
}

}  // namespace
