// What both builds of mirelo-device share: its exit codes, its words for a
// failure and for bad arguments, the answers about the tool itself, the
// table of verbs and the verbs of the wave driver's state. Plain C++; each
// build provides its own verbs, PrintHelp, HomeForPeople, the catching of
// interrupts and the verbs of sound.
#pragma once

#include <string>
#include <vector>

#include "devices/wave_state.h"

namespace mirelo_device {

using Args = std::vector<std::string>;  // the verb's arguments, the verb excluded

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

// Prints "mirelo-device: <problem>; see mirelo-device --help" on standard
// error, one line; returns 2.
int BadArguments(const std::string& problem);
// The same for a verb given `given` arguments where its `form` ("tap X Y",
// "render IN OUT [RECORD VOLUME]") takes another number: "tap needs X and Y".
int WrongCount(const std::string& form, size_t given);
// What WrongCount says, without printing it.
std::string CountProblem(const std::string& form, size_t given);
// Refuses a first word that names no verb: "unknown verb 'x'", or "unknown
// option '-x'" for one that starts with a dash.
int UnknownVerb(const std::string& word);
// Prints "mirelo-device: <message>" on standard error; returns 1.
int Fail(const std::string& message);

// --help, -h, help and --version, which need no device, answered; -1 for
// any other first word.
int AnswerAboutTheTool(const Args& words);

// A verb's form and what it does, one line of help.
struct VerbHelp {
    const char* form;
    const char* what;
};
// `VERB --help` (or -h among its arguments): its usage line and what it does
// on standard output, 0; -1 when it is not asked for.
int AnswerAboutTheVerb(const VerbHelp& help, const Args& args);

// A verb: its name then its arguments, what it does, and the call that runs
// it with its arguments.
struct Verb {
    const char* form;
    const char* what;
    int (*run)(const Args& args);
};

// Each build's own: the verbs only it has, first in help's order (the
// simulated device's screen, its registry and the driver's faults; none on
// Windows), and what its render writes and its response gives.
const std::vector<Verb>& BuildsOwnVerbs();
extern const char* const kRenderWhat;
extern const char* const kResponseWhat;

// The verbs' forms and what each does, one line a verb, in help's order.
std::vector<VerbHelp> VerbHelps();
// Every verb of this build, in help's order: its own, then those of the
// wave driver and the codec that both builds have.
const std::vector<Verb>& Verbs();
// Runs one command line, the verb first: an unknown verb is refused, and
// --help and --version (of the tool or of a verb) are answered; for a known
// verb, `startDevice` sets up the device, then the verb runs. Returns the
// exit code.
int RunCommand(const Args& words, void (*startDevice)());

// The usage line, then one line a verb and one for --help and --version,
// in columns.
void PrintVerbHelps(const std::vector<VerbHelp>& helps);

// Each build's own: --help on standard output, and the device's home as
// its user would write it.
void PrintHelp();
std::string HomeForPeople();

// Each build's own: Ctrl+C and termination requests caught from now on for
// the verbs that run a while, which look between blocks whether one came and
// then end in order with InterruptedExitCode().
void CatchInterrupts();
bool Interrupted();
int InterruptedExitCode();

// codec and codec-set.
int Codec(const Args& args);
int CodecSet(const Args& args);
// Each build's own: play, render and response.
int Play(const Args& args);
int Render(const Args& args);
int Response(const Args& args);
// Done when the change was `written` where the device's other processes see
// it; a change kept only in this process's own copy is lost with it, and
// fails.
int Stored(bool written);

// render's settings: those of its RECORD and VOLUME (args[2] and args[3])
// when given, else the driver's; false with `problem` the whole message when
// they are not of their forms.
bool ParseRenderSettings(const Args& args, sim::wave::State* state, std::string* problem);

}  // namespace mirelo_device
