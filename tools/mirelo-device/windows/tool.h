// mirelo-device.exe: the Windows build's tool for the device's wave driver
// and codec, with the words and exit codes of the simulated device's tool:
// 0 done, 1 failed, 2 bad arguments.
#pragma once

#include <string>
#include <vector>

namespace mirelo_device_windows {

using Args = std::vector<std::string>;  // UTF-8, the verb excluded

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

// "mirelo-device: PROBLEM; see mirelo-device --help" on standard error;
// returns 2.
int BadArguments(const std::string& problem);
// BadArguments for `given` arguments to a verb of that form ("render IN OUT
// [RECORD VOLUME]"): what it needs, or takes at most.
int WrongCount(const std::string& form, size_t given);
// "mirelo-device: MESSAGE" on standard error; returns 1.
int Fail(const std::string& message);

int Codec(const Args& args);
int CodecSet(const Args& args);
int Response(const Args& args);
int Render(const Args& args);
int Play(const Args& args);

std::wstring Wide(const std::string& utf8);

// True once Ctrl+C or a close of the console was asked for.
void CatchInterrupts();
bool Interrupted();
// The exit code of a verb that was interrupted: 130, as for Ctrl+C on the
// simulated device.
int InterruptedExitCode();

}  // namespace mirelo_device_windows
