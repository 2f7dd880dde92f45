// What the handheld offers and desktop Windows lacks, for the Windows build.
// Included by ceplatform.h after <windows.h>, <mmsystem.h> and <shellapi.h>:
// everything the desktop has comes from there, under its own names; this
// file adds only the handheld's extra constants, records and shell calls,
// and redirects the few desktop calls whose handheld form takes arguments
// the desktop would misread.
#pragma once

#ifndef _WIN32
#error "ce_shim.h belongs to the Windows build; elsewhere ceplatform.h gives the simulated device"
#endif

#include <cstddef>

// ---------------------------------------------------------------- display

#include "raw_frame_buffer.h"

// wParam of WM_SETTINGCHANGE when the display settings were reset, as after
// a change of screen orientation.
#define SETTINGCHANGE_RESET 0x3002

// ---------------------------------------------------------------- windows

// An OK button in the caption that sends WM_COMMAND with IDOK. The desktop
// has no such button, so the dialog wrapper below clears the bit; there the
// caption's close button (WS_SYSMENU) gives IDCANCEL instead.
#define WS_EX_CAPTIONOKBTN 0x80000000L

// ---------------------------------------------------------------- shell

// Requests of SHFullScreen.
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008

extern "C" {

// Decodes a JPEG, PNG, BMP or GIF file with the system's own codecs into a
// bitmap that the caller owns; null for a missing, unreadable or oversized
// image (more than 4096 pixels on a side).
HBITMAP WINAPI SHLoadImageFile(LPCWSTR path);

// The handheld's full-screen request. The desktop has neither a handheld
// taskbar nor an input panel button, so the request is checked and granted
// without changing the screen: FALSE for a handle that names no window or for
// contradictory requests, TRUE otherwise.
BOOL WINAPI SHFullScreen(HWND window, DWORD state);

// ---------------------------------------------------------------- desktop calls, handheld forms

// GetModuleFileNameW that also takes a process identifier as the module, as
// the handheld does: real module handles go to the system call, any other
// value names a process whose executable's full path is returned.
DWORD WINAPI ShimGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// ShowWindow and SetForegroundWindow that accept the handheld's flag in a
// handle's lowest bit ("bring the owned windows forward too"). The flag is
// taken off before the handle reaches the desktop, where it would name
// another handle; for the foreground call it also activates the topmost
// window that the window owns. The handheld has no minimised state, so
// SW_SHOW brings a minimised window back at its normal size; its maximise
// (a window filling the handheld's screen) restores the window to that size.
BOOL WINAPI ShimShowWindow(HWND window, int command);
BOOL WINAPI ShimSetForegroundWindow(HWND window);

// ExtEscape that answers GETRAWFRAMEBUFFER (and QUERYESCSUPPORT for it) from
// the screen's size; every other escape goes to the system call.
int WINAPI ShimExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);

// StretchBlt that shrinks as the handheld does, keeping whole source pixels:
// a destination DC still in the desktop's default stretch mode (BLACKONWHITE,
// which darkens colour pictures) is set to COLORONCOLOR first.
BOOL WINAPI ShimStretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight, DWORD rop);

// CreateDialogIndirectParamW for the handheld's plain templates: clears
// WS_EX_CAPTIONOKBTN, and DS_CONTROL for a dialog without a parent (on the
// desktop it would drop the caption's close button), before the desktop
// reads the template. A dialog without a parent is shown as the handheld
// shows it: its client area fills the handheld's screen below the bar
// (480 x 588 in portrait, 640 x 428 in landscape; half that on a desktop
// narrower than 480 pixels), it carries the executable's first icon, and
// when the desktop turns between portrait and landscape it takes the new
// size and gets WM_SETTINGCHANGE with SETTINGCHANGE_RESET.
HWND WINAPI ShimCreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                           HWND parent, DLGPROC dialogProc, LPARAM initParam);

// ---------------------------------------------------------------- the wave driver

// The handheld's wave driver "WAV1:" (any case) and device 0's wave-out
// volume, over the device's state file in its home (MIRELO_DEVICE_HOME, or
// %LOCALAPPDATA%\Mirelo\device), shared by every process and kept between
// runs. Other names, handles and devices go to the system calls.
HANDLE WINAPI ShimCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile);
BOOL WINAPI ShimDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped);
BOOL WINAPI ShimCloseHandle(HANDLE handle);
MMRESULT WINAPI ShimWaveOutGetVolume(HWAVEOUT device, LPDWORD volume);
MMRESULT WINAPI ShimWaveOutSetVolume(HWAVEOUT device, DWORD volume);

}  // extern "C"

// The shim's own sources define CE_SHIM_IMPLEMENTATION to reach the system
// calls under their names.
#ifndef CE_SHIM_IMPLEMENTATION
#undef GetModuleFileNameW
#define GetModuleFileNameW ShimGetModuleFileNameW
#undef ShowWindow
#define ShowWindow ShimShowWindow
#undef SetForegroundWindow
#define SetForegroundWindow ShimSetForegroundWindow
#undef ExtEscape
#define ExtEscape ShimExtEscape
#undef CreateDialogIndirectParamW
#define CreateDialogIndirectParamW ShimCreateDialogIndirectParamW
#undef StretchBlt
#define StretchBlt ShimStretchBlt
#undef CreateFileW
#define CreateFileW ShimCreateFileW
#undef DeviceIoControl
#define DeviceIoControl ShimDeviceIoControl
#undef CloseHandle
#define CloseHandle ShimCloseHandle
#undef waveOutGetVolume
#define waveOutGetVolume ShimWaveOutGetVolume
#undef waveOutSetVolume
#define waveOutSetVolume ShimWaveOutSetVolume
#endif

// The program's entry point in the handheld's form, with a wide command line.
// The desktop's WinMain takes a narrow one and is a C function that cannot be
// overloaded, so the program's WinMain is compiled under another name, which
// the shim's wWinMain calls.
#define WinMain ShimProgramMain
int WINAPI ShimProgramMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                           int showCommand);
