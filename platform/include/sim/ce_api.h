// The calls, types and constants of the handheld platform that Mirelo uses,
// as the simulated device provides them. Names and values follow the
// platform's own; only what the program needs is declared.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- types

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits, as is LONG, instead of using long, which is 64 bits wide on many hosts and
// would change the layout of the records below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// The width is the host's: 2 bytes on Windows but usually 4 elsewhere. Sizes in bytes must
// therefore be worked out with sizeof(WCHAR).
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
// As wide as a pointer, like LPARAM and LRESULT, so that a message can carry an address on a
// 64-bit host.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef UINT MMRESULT;

#define FALSE 0
#define TRUE 1

// Handles are opaque; each kind is its own type so that mix-ups do not compile.
#define SIM_DECLARE_HANDLE(name) \
    struct name##__ {            \
        int unused;              \
    };                           \
    typedef struct name##__* name

typedef void* HANDLE;
SIM_DECLARE_HANDLE(HWND);
SIM_DECLARE_HANDLE(HDC);
// Any GDI handle converts to this by itself, but the way back needs a cast, for instance on the
// result of SelectObject.
typedef void* HGDIOBJ;
SIM_DECLARE_HANDLE(HBITMAP);
SIM_DECLARE_HANDLE(HINSTANCE);
SIM_DECLARE_HANDLE(HICON);
SIM_DECLARE_HANDLE(HMENU);
SIM_DECLARE_HANDLE(HRSRC);
SIM_DECLARE_HANDLE(HKEY);
SIM_DECLARE_HANDLE(HWAVEOUT);
typedef HINSTANCE HMODULE;
typedef void* HGLOBAL;
typedef HKEY* PHKEY;

// This is what CreateFileW returns on failure, so a test against null misses it. CreateMutexW, by
// contrast, fails with null.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// right and bottom lie just outside the area, so the width is right - left: 0 to 240 covers
// columns 0 to 239.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// Left incomplete, like OVERLAPPED: a pointer, null included, can be passed on, but no such object
// can be made.
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

#pragma pack(push, 2)
// The plain dialog template header, as a resource compiler lays it out;
// menu, class, title and font follow it as variable-length fields.
struct DLGTEMPLATE {
    // Two-byte packing keeps the header at 18 bytes (4 + 4 + 5 * 2). Natural alignment would round
    // it up to 20, and the fields that follow would be looked for two bytes late.
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    // Position and size are in dialog units, which depend on the dialog's font, not in pixels.
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// Returning FALSE ends the enumeration early; TRUE goes on to the next window.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

#include "raw_frame_buffer.h"

// hWnd and uID together identify the icon for later changes and removal. uFlags tells which of the
// message, icon and tip fields hold a value.
struct NOTIFYICONDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    // Room for 63 characters and the terminating null.
    WCHAR szTip[64];
};
typedef NOTIFYICONDATA* PNOTIFYICONDATA;

// ---------------------------------------------------------------- constants

#define MAKEINTRESOURCEW(i) ((LPCWSTR)(ULONG_PTR)((WORD)(i)))
// A resource number is carried in the pointer itself: MAKEINTRESOURCEW(5) is the address 5. Such a
// name must be tested with this before it is read as a string.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// The result is unsigned, so a signed coordinate has to be cast to short: -2 comes out as 65534.
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
// The low half is l and the high half h: (10, 20) gives 0x0014000A. Passing through DWORD keeps a
// set top bit from spreading into the upper half of a 64-bit LPARAM.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
// Red is in the lowest byte, the reverse of the 0xRRGGBB order: RGB(0x12, 0x34, 0x56) is 0x563412.
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
// CreateMutexW still returns a valid handle in this case; only GetLastError tells that the name
// was already taken.
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define OPEN_EXISTING 3

#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_EX_CAPTIONOKBTN 0x80000000L
#define DS_CONTROL 0x0400L
#define DS_SETFONT 0x0040L

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_MAXIMIZE 12

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SETTINGCHANGE 0x001A
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
// Private messages of a window class start here; lower numbers belong to the system.
#define WM_USER 0x0400

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define SETTINGCHANGE_RESET 0x3002

#define IDOK 1
#define IDCANCEL 2

#define VK_ESCAPE 0x1B

#define MB_OK 0x00000000L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND

#define MF_STRING 0x00000000L
#define MF_SEPARATOR 0x00000800L
#define TPM_LEFTALIGN 0x0000L
#define TPM_BOTTOMALIGN 0x0020L

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008

#define SRCCOPY 0x00CC0020u
// SRCAND and SRCPAINT together draw a shaped picture: AND with a mask that is black inside the
// shape clears that area, then OR with a picture that is black outside it fills it in.
#define SRCAND 0x008800C6u
#define SRCPAINT 0x00EE0086u

#define KEY_ALL_ACCESS 0xF003Fu
#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2
// The cast through LONG extends the sign, so on a 64-bit host the key is 0xFFFFFFFF80000001, as in
// the platform's own headers.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2

#define FILE_DEVICE_SOUND 0x0000001D
#define METHOD_BUFFERED 0
#define FILE_ANY_ACCESS 0
// Packs the four parts into one code: type 0x1D with function 1, method 0 and access 0 gives
// 0x001D0004.
#define CTL_CODE(type, function, method, access) \
    (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))

// ---------------------------------------------------------------- calls

// Kernel
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Read it straight after the call that failed, as a later call may replace the value.
DWORD GetLastError();
void SetLastError(DWORD error);
HANDLE GetCurrentProcess();
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL CloseHandle(HANDLE handle);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped);
MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume);
// The low word is the left channel and the high word the right, each from 0 to 0xFFFF.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
// Takes no buffer size, so the caller must make the buffer large enough for the longest result.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
// On the simulated device the debug output is the process's standard error.
void OutputDebugStringW(LPCWSTR text);

// Registry
LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// `size` is in bytes, and for REG_SZ it includes the terminating null.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
// `size` goes in as the room in `data` and comes back as the bytes stored or needed; a buffer that
// is too small gives ERROR_MORE_DATA.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
LSTATUS RegCloseKey(HKEY key);

// Resources
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The steps run in order: FindResourceW, LoadResource, then LockResource for the address.
// SizeofResource takes the handle from the first step, not the loaded data.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// Windows, dialogs and messages
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                DLGPROC dialogProc, LPARAM initParam);
// Gives 0 for WM_QUIT and -1 on an error, so a loop that tests only for non-zero keeps running on
// errors.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// When this returns non-zero the message has been dealt with and must not be translated or
// dispatched again.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
BOOL IsWindowVisible(HWND window);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Needs a matching EndPaint with the same record, just as GetDC needs ReleaseDC.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
int GetSystemMetrics(int index);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
HMENU CreatePopupMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND window, LPVOID params);

// GDI
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
// Takes its format from what `dc` currently draws into, so a fresh memory DC, which holds the
// monochrome stock bitmap, yields a monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Returns the object that was selected before; put it back before deleting the new one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF SetTextColor(HDC dc, COLORREF colour);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, char* out);

// Shell
HBITMAP SHLoadImageFile(LPCWSTR path);
BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);
BOOL SHFullScreen(HWND window, DWORD state);

// The program's entry point, called by the device when the process starts.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
