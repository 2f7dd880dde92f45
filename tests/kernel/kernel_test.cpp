// The kernel calls as the program relies on them: named mutexes shared by the
// processes of a device, module paths, last error, termination, wsprintfW.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/text.h"
#include "kernel/process.h"
#include "sim/ce_api.h"
#include "tests/control/child_process.h"

namespace {

using testing_support::Child;
using testing_support::TempHome;

// Peers given the same home join the same device, and peers given different homes do not; the
// tests choose a peer's device through this variable alone.
std::map<std::string, std::string> DeviceEnv(const TempHome& home) {
    return {{"MIRELO_DEVICE_HOME", home.Path().string()}};
}

// Creates the named mutex; returns the handle and what GetLastError said.
std::pair<HANDLE, DWORD> Create(const wchar_t* name) {
    // A stale value that no test expects: if a new mutex then reports ERROR_SUCCESS, CreateMutexW
    // itself must have cleared the last error.
    SetLastError(12345);
    HANDLE handle = CreateMutexW(nullptr, FALSE, name);
    // Braced initialisers are evaluated left to right, and nothing runs between CreateMutexW and
    // this read that could replace its last error.
    return {handle, GetLastError()};
}

// Starts a peer with no COUNT, so it creates NAME itself and prints a single result. The peer
// prints only after CreateMutexW has returned, so once "new" is read the mutex is held. It then
// pauses for good, and the mutex stays held until the caller kills the peer.
std::unique_ptr<Child> HoldInPeer(const TempHome& home, const std::string& name) {
    auto peer = std::make_unique<Child>(KERNEL_PEER, std::vector<std::string>{"mutex", name},
                                        DeviceEnv(home));
    std::string line;
    EXPECT_TRUE(peer->ReadLine(&line));  // "ready"; its standard input is already at its end
    EXPECT_TRUE(peer->ReadLine(&line));
    EXPECT_EQ(line, "new");
    return peer;
}

TEST(NamedMutex, ExistsWhileAnyProcessHoldsIt) {
    TempHome home;
    auto peer = HoldInPeer(home, "mirelo");

    auto [handle, error] = Create(L"mirelo");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // This handle has to go before the peer is killed; otherwise this process would still hold the
    // mutex, and the create after the kill would report ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(CloseHandle(handle));

    // A killed holder lets go at once; the next creator is the first again.
    peer->Kill();
    auto [fresh, freshError] = Create(L"mirelo");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(freshError, static_cast<DWORD>(ERROR_SUCCESS));

    // A second handle in the same process sees the first; closing all frees it.
    auto [second, secondError] = Create(L"mirelo");
    EXPECT_EQ(secondError, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(fresh));
    // Both handles of this process are closed and the peer is dead, so the name has no holder left
    // and counts as new again.
    auto [again, againError] = Create(L"mirelo");
    EXPECT_EQ(againError, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(again);
}

// The first holder keeps the mutex whoever else comes and goes: a second
// start that finds it and ends (as a second copy of a program ends, the
// handle still open) and one that finds it and closes its handle leave it
// taken, so a third start finds it too.
TEST(NamedMutex, AThirdStartAfterASecondHasComeAndGoneStillFindsIt) {
    TempHome home;
    auto first = HoldInPeer(home, "mirelo");

    Child second(KERNEL_PEER, {"start", "mirelo"}, DeviceEnv(home));
    testing_support::Outcome ended = second.Wait();
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(second.Out(), "existed\n");
    Child third(KERNEL_PEER, {"start", "mirelo"}, DeviceEnv(home));
    third.Wait();
    EXPECT_EQ(third.Out(), "existed\n") << "after a second start that ended";

    auto [closed, closedError] = Create(L"mirelo");
    EXPECT_EQ(closedError, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(closed));
    Child fourth(KERNEL_PEER, {"start", "mirelo"}, DeviceEnv(home));
    fourth.Wait();
    EXPECT_EQ(fourth.Out(), "existed\n") << "after a start that closed its handle";

    // Once the first is gone, the next start is the first again.
    first->Kill();
    Child next(KERNEL_PEER, {"start", "mirelo"}, DeviceEnv(home));
    next.Wait();
    EXPECT_EQ(next.Out(), "new\n");
}

// A mutex the device cannot make is a null handle with an error, never a
// handle that claims to be new or found.
TEST(NamedMutex, OneThatCannotBeMadeIsNullWithAnError) {
    TempHome home;
    // The lock that every named mutex is created under cannot be taken.
    std::filesystem::create_directory(home.Run());
    std::filesystem::permissions(home.Run(), std::filesystem::perms::owner_all);
    std::filesystem::create_directory(home.Run() / "mutex.guard");
    auto [handle, error] = Create(L"mirelo");
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

// Eight processes start at the same moment and create the same mutexes, one
// after the other; for each name exactly one of them may find it new.
TEST(NamedMutex, RacingStartersSeeExactlyOneNew) {
    TempHome home;
    constexpr int kPeers = 8;
    constexpr int kNames = 200;
    int start[2];
    ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);  // only the copy on standard input is inherited
    std::vector<std::unique_ptr<Child>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<Child>(
            KERNEL_PEER, std::vector<std::string>{"mutex", "race", std::to_string(kNames)},
            DeviceEnv(home), start[0]));
    }
    ::close(start[0]);
    std::string line;
    // The start signal waits until every peer has reported ready, so slow process startup cannot
    // spread the creates out. The peers block in read until the last write end of the pipe closes,
    // which is why that end must not be inherited by any of them.
    for (auto& peer : peers) ASSERT_TRUE(peer->ReadLine(&line)) << "peer never got ready";
    ::close(start[1]);  // every peer sees the end of its input at once

    // One counter per name. Each name gets eight answers, which must be one "new" and seven
    // "existed"; a count of 0 means nobody was first, and 2 means that two peers both believed
    // they were.
    std::vector<int> fresh(kNames, 0);
    for (auto& peer : peers) {
        for (int name = 0; name < kNames; ++name) {
            // A peer prints its results in the order of creation, so its line number `name`
            // belongs to the mutex "race" plus that number. Peers keep their mutexes after
            // printing, so a late peer cannot find a name that was freed again.
            ASSERT_TRUE(peer->ReadLine(&line));
            ASSERT_TRUE(line == "new" || line == "existed") << line;
            fresh[name] += line == "new";
        }
    }
    for (int name = 0; name < kNames; ++name) EXPECT_EQ(fresh[name], 1) << "race" << name;
}

TEST(NamedMutex, NamesStayInsideTheRunDirectory) {
    TempHome home;
    // Names that would do harm if used directly as file names: a climb out of the directory, an
    // absolute path, a backslash, a name longer than the 255 bytes common Linux file systems
    // allow, and non-ASCII letters.
    const std::wstring names[] = {L"../../escape", L"/etc/passwd", L"a\\b", std::wstring(300, L'n'),
                                  L"\u00e9t\u00e9"};
    for (const std::wstring& name : names) {
        auto [first, firstError] = Create(name.c_str());
        ASSERT_NE(first, nullptr) << sim::ToUtf8(name);
        EXPECT_EQ(firstError, static_cast<DWORD>(ERROR_SUCCESS)) << sim::ToUtf8(name);
        // Creating the name again while the first handle is open shows that it leads back to the
        // same mutex, and was not merely accepted.
        auto [second, secondError] = Create(name.c_str());
        EXPECT_EQ(secondError, static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << sim::ToUtf8(name);
        CloseHandle(second);
        CloseHandle(first);
    }
    // Names differing only in case are different mutexes.
    auto [lower, lowerError] = Create(L"mirelo");
    auto [upper, upperError] = Create(L"MIRELO");
    // The lower-case mutex is still open here, so ERROR_SUCCESS can only mean that the two
    // spellings do not share one mutex.
    EXPECT_EQ(upperError, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(lower);
    CloseHandle(upper);

    // Every lock file lies in the run directory itself, whatever its name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path(), home.Run());
        }
    }
    // From a directory directly inside the home, "../../escape" would resolve to this path.
    EXPECT_FALSE(std::filesystem::exists(home.Path().parent_path() / "escape"));
}

// A null name and an empty one both mean "unnamed": the second call makes a mutex of its own
// instead of finding the first, so the handles differ and neither call reports
// ERROR_ALREADY_EXISTS.
TEST(NamedMutex, UnnamedMutexesAreLocal) {
    TempHome home;
    auto [a, aError] = Create(nullptr);
    auto [b, bError] = Create(L"");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(aError, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(bError, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
}

TEST(Handles, CloseRefusesUnknownAndClosedHandles) {
    TempHome home;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"once");
    EXPECT_TRUE(CloseHandle(mutex));
    // A handle already closed, a value CreateMutexW did not return here, and null. No handle is
    // created after the close, so the old value cannot have become valid again.
    for (HANDLE bad : {mutex, reinterpret_cast<HANDLE>(0x4321), static_cast<HANDLE>(nullptr)}) {
        // Reset on each round, so that the error checked below comes from this CloseHandle and not
        // from the round before.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ALREADY_EXISTS);
    // Starts as something other than ERROR_SUCCESS, so the check below passes only if the thread
    // really stored its own, still clean, last error.
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    });
    // After the join the other thread has certainly set its own error, so the last check shows
    // that this did not overwrite the value of the main thread.
    other.join();
    EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

// Asks Linux for the path of the running executable, which gives the tests an expected value that
// does not come from GetModuleFileNameW.
std::wstring OwnPath() {
    return sim::FromUtf8(std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ModulePath, OwnExecutableForNullAndOwnInstance) {
    WCHAR buffer[4096];
    for (HMODULE module : {static_cast<HMODULE>(nullptr), sim::kernel::OwnInstance()}) {
        DWORD n = GetModuleFileNameW(module, buffer, 4096);
        EXPECT_EQ(std::wstring(buffer), OwnPath());
        // The returned length counts characters without the terminating null.
        EXPECT_EQ(n, OwnPath().size());
    }
    EXPECT_NE(sim::kernel::OwnInstance(), nullptr);
}

TEST(ModulePath, TruncatesToTheBuffer) {
    const std::wstring path = OwnPath();
    const DWORD length = static_cast<DWORD>(path.size());
    // `size` is the capacity passed in, `result` the expected return value, and `kept` the number
    // of path characters expected before the null.
    struct Case {
        DWORD size;
        DWORD result;
        size_t kept;
    };
    // The path fits only if there is room for its null too. With size 2 the call returns 2 and
    // stores one character and the null. With size `length` it returns `length` but drops the last
    // character, the same return value as for a full copy into `length + 1`; only comparing it
    // with the buffer size tells the two apart.
    const Case cases[] = {
        {1, 1, 0},
        {2, 2, 1},
        {length, length, length - 1},
        {length + 1, length, length},
        {length + 50, length, length},
    };
    for (const Case& c : cases) {
        // Eight marked characters follow the stated capacity, so a write past the end hits a mark
        // instead of foreign memory.
        std::vector<WCHAR> buffer(c.size + 8, L'#');
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), c.size);
        EXPECT_EQ(n, c.result) << "size " << c.size;
        EXPECT_EQ(std::wstring(buffer.data()), path.substr(0, c.kept)) << "size " << c.size;
        EXPECT_EQ(buffer[c.size], L'#') << "wrote past the buffer of " << c.size;
    }
    WCHAR one = L'#';
    // A capacity of zero leaves no room even for the null: nothing is written and the result is 0.
    EXPECT_EQ(GetModuleFileNameW(nullptr, &one, 0), 0u);
    EXPECT_EQ(one, L'#');
}

TEST(ModulePath, AnswersForAnotherProcessOfTheDevice) {
    TempHome home;
    Child peer(KERNEL_PEER, {"serve"}, DeviceEnv(home));
    std::string line;
    // The peer prints "ready" only after StartProcess, so from here on it has joined the device
    // and can be asked for its path.
    ASSERT_TRUE(peer.ReadLine(&line));

    WCHAR buffer[260];
    // Another process is named by its process id, cast to a module handle.
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(peer.Pid())),
                                 buffer, 260);
    std::wstring expected = sim::FromUtf8(std::filesystem::canonical(KERNEL_PEER).string());
    EXPECT_EQ(std::wstring(buffer), expected);
    EXPECT_EQ(n, expected.size());

    // Truncated like the own path.
    WCHAR small[5];
    // Five characters of room hold four of the path and the null, and the return value is again
    // the full capacity.
    EXPECT_EQ(
        GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(peer.Pid())), small, 5),
        5u);
    EXPECT_EQ(std::wstring(small), expected.substr(0, 4));
}

TEST(ModulePath, FailsForProcessesOutsideTheDevice) {
    TempHome home;
    TempHome otherHome;  // now the current device: the peer below is not on it
    Child elsewhere(KERNEL_PEER, {"serve"}, DeviceEnv(home));
    std::string line;
    ASSERT_TRUE(elsewhere.ReadLine(&line));

    Child ended(KERNEL_PEER, {"terminate", "0"}, DeviceEnv(otherHome));
    pid_t endedPid = ended.Pid();
    // Waiting makes sure the process is gone before its id is used; it did belong to the current
    // device while it ran.
    ended.Wait();

    // A live process of another device, the parent of this test program, and a process of this
    // device that has ended: each must give length 0 and set an error.
    for (pid_t pid : {elsewhere.Pid(), ::getppid(), endedPid}) {
        WCHAR buffer[260] = L"untouched";
        SetLastError(0);
        EXPECT_EQ(
            GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(pid)), buffer, 260),
            0u)
            << "pid " << pid;
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

TEST(Terminate, EndsTheProcessWithItsCodeAfterFlushing) {
    TempHome home;
    Child peer(KERNEL_PEER, {"terminate", "7"}, DeviceEnv(home));
    testing_support::Outcome outcome = peer.Wait();
    EXPECT_TRUE(outcome.exited);
    // The peer returns 99 if TerminateProcess ever comes back, so 7 shows that the call itself
    // ended the process.
    EXPECT_EQ(outcome.code, 7);
    // The peer prints this without a newline or a flush, so it would be lost if the process ended
    // without flushing standard output.
    EXPECT_EQ(peer.Out(), "unflushed");
}

// However a process of the device ends by itself, its socket goes with it.
TEST(Terminate, LeavesNoSocketBehind) {
    for (const char* way : {"terminate", "return"}) {
        TempHome home;
        Child peer(KERNEL_PEER, {way, "3"}, DeviceEnv(home));
        testing_support::Outcome outcome = peer.Wait();
        EXPECT_EQ(outcome.code, 3) << way;
        // The run directory shows that the peer got as far as joining; without this check, a peer
        // that never made a socket would pass as well.
        ASSERT_TRUE(std::filesystem::exists(home.Run())) << way << ": it had a socket";
        for (const auto& entry : std::filesystem::directory_iterator(home.Run())) {
            EXPECT_NE(entry.path().extension(), ".sock") << way << ": " << entry.path();
        }
    }
}

TEST(Terminate, RefusesAnyOtherProcess) {
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(0x1234), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The current process is named by the fixed pseudo handle -1, the value the peer passes when
    // it ends itself.
    EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
}

// wsprintfW is variadic, so its arguments cannot be kept in a table; each case wraps its whole
// call in a function that takes only the buffer.
struct FormatCase {
    const wchar_t* expected;
    std::function<int(WCHAR*)> format;
};

TEST(Wsprintf, FormatsTheSupportedConversions) {
    // Some results worth knowing: %#x adds no prefix to 0; the sign counts towards the width, so
    // %05d turns -42 into -0042; %.3d pads 7 to 007; and %5.3s first cuts the text to "abc", then
    // pads it to five characters.
    const FormatCase cases[] = {
        {L"SOFTWARE\\mirelo\\Profile3",
         [](WCHAR* b) { return wsprintfW(b, L"SOFTWARE\\mirelo\\Profile%d", 3); }},
        {L"No profile saved in slot 4!",
         [](WCHAR* b) { return wsprintfW(b, L"No profile saved in slot %i!", 4); }},
        {L"-42|0|4294967295",
         [](WCHAR* b) { return wsprintfW(b, L"%d|%i|%u", -42, 0, 4294967295u); }},
        {L"-2147483648", [](WCHAR* b) { return wsprintfW(b, L"%d", INT32_MIN); }},
        {L"beef BEEF 0xff 0",
         [](WCHAR* b) { return wsprintfW(b, L"%x %X %#x %#x", 0xbeef, 0xbeef, 255, 0); }},
        {L"wide and Z", [](WCHAR* b) { return wsprintfW(b, L"%s and %c", L"wide", L'Z'); }},
        {L"100%", [](WCHAR* b) { return wsprintfW(b, L"100%%"); }},
        {L"   42|42   |00042|-0042",
         [](WCHAR* b) { return wsprintfW(b, L"%5d|%-5d|%05d|%05d", 42, 42, 42, -42); }},
        {L"007|abc|  abc",
         [](WCHAR* b) { return wsprintfW(b, L"%.3d|%.3s|%5.3s", 7, L"abcdef", L"abcdef"); }},
        {L"-1 ffffffff",
         [](WCHAR* b) { return wsprintfW(b, L"%ld %lx", LONG{-1}, DWORD{0xffffffff}); }},
        {L"narrow N", [](WCHAR* b) { return wsprintfW(b, L"%hs %hc", "narrow", 'N'); }},
        {L"(null)",
         [](WCHAR* b) { return wsprintfW(b, L"%s", static_cast<const wchar_t*>(nullptr)); }},
        {L"\u00e9\u4e2d", [](WCHAR* b) { return wsprintfW(b, L"%c%s", L'\u00e9', L"\u4e2d"); }},
        {L"", [](WCHAR* b) { return wsprintfW(b, L""); }},
    };
    for (const FormatCase& c : cases) {
        WCHAR buffer[1100];
        // Marks the buffer so that text ending at the wrong place shows up as extra characters in
        // the comparison.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        int n = c.format(buffer);
        EXPECT_EQ(std::wstring(buffer), c.expected);
        EXPECT_EQ(n, static_cast<int>(std::wcslen(c.expected))) << sim::ToUtf8(c.expected);
    }
}

TEST(Wsprintf, WritesAtMost1024CharactersWithTheNul) {
    std::wstring longText(2000, L'x');
    std::vector<WCHAR> buffer(3000, L'#');
    // The full text would have 2005 characters. Output stops after 1023 of the x's, the null goes
    // to index 1023, the number is never reached, and index 1024 keeps its mark.
    int n = wsprintfW(buffer.data(), L"%s%d", longText.c_str(), 12345);
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(std::wstring(buffer.data()), std::wstring(1023, L'x'));
    EXPECT_EQ(buffer[1024], L'#');
}

}  // namespace
