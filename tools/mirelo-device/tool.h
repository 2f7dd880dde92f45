// mirelo-device: drives and inspects the device named by MIRELO_DEVICE_HOME.
// Each verb returns the tool's exit code: 0 done, 1 failed or no program
// running, 2 bad arguments.
#pragma once

#include <string>
#include <vector>

#include "words.h"

namespace mirelo_device {

// Fails with "no program is running on the device at <home>".
int NoProgram();

// Verbs that work on the device's files, with or without a running program.
int Fault(const Args& args);
int Reg(const Args& args);
int RegImport(const Args& args);
int OfflineStatus();

// Verbs answered by the process that owns the screen.
int Status(const Args& args);
int Point(const std::string& verb, const Args& args);  // tap, down, move, up
int Drag(const Args& args);
int Plain(const std::string& verb, const Args& args);  // ok, dismiss, rotate
int Key(const Args& args);
int TrayTap(const Args& args);
int MenuPick(const Args& args);
int Screenshot(const Args& args);

// Returns once a program of the device shows a window, or fails after a while.
int Wait(const Args& args);

// "status | tap X Y | ...": every form.
std::string VerbForms();

// Writes a 5-6-5 screen (one little-endian word a pixel, rows top first) as
// an 8-bit RGB PNG; false with `error` a whole message ("FILE: cannot be
// written (reason)") when it cannot.
bool WritePng(const std::string& file, int width, int height, const std::string& pixels,
              std::string* error);

// 0 when `file` may be written as a PNG ("-", a device, a name ending in .png
// or with no extension); otherwise says it cannot be written, as render
// does for a name whose format it does not write, and returns 2.
int RefuseNonPngName(const std::string& file);

// Parsing helpers: false when the text is not of that form.
bool ParseInt(const std::string& text, int* value);
bool ParseUnsigned(const std::string& text, unsigned* value);

}  // namespace mirelo_device
