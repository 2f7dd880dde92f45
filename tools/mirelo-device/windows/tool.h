// mirelo-device.exe: the Windows build's tool for the device's wave driver
// and codec, with the words and exit codes of the simulated device's tool:
// 0 done, 1 failed, 2 bad arguments.
#pragma once

#include <string>

#include "words.h"

namespace mirelo_device_windows {

// What both tools share (words.h).
using mirelo_device::Args;  // UTF-8
using mirelo_device::BadArguments;
using mirelo_device::Fail;
using mirelo_device::kBadArguments;
using mirelo_device::kDone;
using mirelo_device::kFailed;
using mirelo_device::ParseRenderSettings;
using mirelo_device::WrongCount;

using mirelo_device::Codec;
using mirelo_device::CodecSet;

int Response(const Args& args);
int Render(const Args& args);
int Play(const Args& args);

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text);
// The system's words for an error code (GetLastError's), without the
// closing full stop.
std::string SystemMessage(unsigned long error);

// Interrupted: true once Ctrl+C or a close of the console was asked for;
// the exit code is then 130, as for Ctrl+C on the simulated device.
using mirelo_device::CatchInterrupts;
using mirelo_device::Interrupted;
using mirelo_device::InterruptedExitCode;

}  // namespace mirelo_device_windows
