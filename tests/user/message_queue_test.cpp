// The thread's message queue: posting, sending, WM_PAINT synthesis, erasing,
// filters and the quit request.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/user/device_fixture.h"

namespace usertest {
namespace {

using QueueTest = DeviceTest;

// The value of PM_REMOVE; with 0 instead, PeekMessageW leaves the message in the queue.
constexpr UINT kRemove = 1;

// Takes the next message without blocking, as the program's loop would get it.
bool Next(MSG* msg) {
    // A null window and a 0 to 0 range mean no filter. The result is false when nothing is posted
    // and no window needs painting.
    return PeekMessageW(msg, nullptr, 0, 0, kRemove) != FALSE;
}

TEST_F(QueueTest, PaintIsSynthesisedOnlyWhenNothingIsPosted) {
    // There is no Pump here on purpose: the new panel is still wholly unpainted, and that is where
    // the WM_PAINT below comes from.
    HWND dialog = CreatePanel();
    PostMessageW(dialog, WM_USER + 1, 0, 0);
    PostMessageW(dialog, WM_USER + 2, 0, 0);
    MSG msg{};
    ASSERT_TRUE(Next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(Next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    ASSERT_TRUE(Next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(msg.hwnd, dialog);
    // Not painted yet: WM_PAINT keeps coming until the window is validated.
    ASSERT_TRUE(Next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    PAINTSTRUCT paint{};
    // BeginPaint validates the window, which is what ends the stream of WM_PAINT messages.
    ASSERT_NE(BeginPaint(dialog, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint.right, 480);
    EndPaint(dialog, &paint);
    EXPECT_FALSE(Next(&msg));
}

TEST_F(QueueTest, InvalidateWithEraseSendsEraseBackgroundFromBeginPaint) {
    struct Case {
        BOOL erase;
        size_t erases;
    };
    HWND dialog = CreatePanel();
    // The handler has to call BeginPaint, or the window would stay invalid and Pump would keep
    // getting WM_PAINT.
    recorder_.handlers[WM_PAINT] = [](HWND w, WPARAM, LPARAM) -> INT_PTR {
        PAINTSTRUCT paint{};
        BeginPaint(w, &paint);
        EndPaint(w, &paint);
        return TRUE;
    };
    // Uses up the first paint of the new panel, so that the loop below sees just its own.
    Pump();
    for (Case c : {Case{TRUE, 1}, Case{FALSE, 0}}) {
        recorder_.Clear();
        ASSERT_TRUE(InvalidateRect(dialog, nullptr, c.erase));
        Pump();
        EXPECT_EQ(recorder_.Count(WM_PAINT), 1u);
        EXPECT_EQ(recorder_.Count(WM_ERASEBKGND), c.erases);
    }
}

TEST_F(QueueTest, BeginPaintReportsTheInvalidAreaAndWhetherEraseIsLeftToThePainter) {
    HWND dialog = CreatePanel();
    // Without this the whole client area would still be invalid and would swallow the two small
    // rectangles.
    Pump();
    RECT part{10, 20, 30, 40};
    InvalidateRect(dialog, &part, FALSE);
    RECT more{100, 5, 120, 25};
    // The two areas merge into their bounding box: left min(10, 100) = 10, top min(20, 5) = 5,
    // right max(30, 120) = 120, bottom max(40, 25) = 40. One request to erase is enough for the
    // whole.
    InvalidateRect(dialog, &more, TRUE);
    // FALSE from the dialog procedure means not handled, so the default handling runs and erases.
    recorder_.handlers[WM_ERASEBKGND] = [](HWND, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    PAINTSTRUCT paint{};
    ASSERT_NE(BeginPaint(dialog, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint.left, 10);
    EXPECT_EQ(paint.rcPaint.top, 5);
    EXPECT_EQ(paint.rcPaint.right, 120);
    EXPECT_EQ(paint.rcPaint.bottom, 40);
    // The default class erased, so the painter need not.
    EXPECT_FALSE(paint.fErase);
    EndPaint(dialog, &paint);
}

TEST_F(QueueTest, HiddenWindowsAreNotPaintedUntilShown) {
    HWND dialog = CreatePanel(u"Hidden", kPanelStyle & ~WS_VISIBLE);
    InvalidateRect(dialog, nullptr, TRUE);
    Pump();
    EXPECT_EQ(recorder_.Count(WM_PAINT), 0u);
    ShowWindow(dialog, SW_SHOW);
    Pump();
    // The invalidation made while hidden and the showing itself end in one paint and one erase.
    EXPECT_EQ(recorder_.Count(WM_PAINT), 1u);
    EXPECT_EQ(recorder_.Count(WM_ERASEBKGND), 1u);
}

TEST_F(QueueTest, FiltersSelectByWindowAndRange) {
    HWND a = CreatePanel(u"A");
    HWND b = CreatePanel(u"B");
    PostMessageW(a, WM_USER + 1, 0, 0);
    PostMessageW(b, WM_USER + 2, 0, 0);
    PostMessageW(nullptr, WM_USER + 3, 0, 0);
    MSG msg{};
    // The window filter passes over the message for `a`, although it was posted first.
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, kRemove));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // The handle -1 selects messages that were posted to no window.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(intptr_t{-1}), 0, 0, kRemove));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    EXPECT_EQ(msg.hwnd, nullptr);
    // Both panels still need painting, but WM_PAINT lies outside this range and so is not
    // reported.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 9, kRemove));
    // Without removal the message stays.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 1, 0));
    // Finds the message that the call before it looked at and left in place.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 1, kRemove));
    EXPECT_EQ(msg.hwnd, a);
}

TEST_F(QueueTest, QuitEndsGetMessageWithTheExitCodeAfterPostedMessages) {
    HWND dialog = CreatePanel();
    Pump();
    PostMessageW(dialog, WM_USER, 0, 0);
    PostQuitMessage(7);
    MSG msg{};
    // The quit request waits until the posted message has been taken: first 1 for WM_USER, then 0
    // for WM_QUIT.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    // A pending paint does not hold the quit request back.
    InvalidateRect(dialog, nullptr, TRUE);
    // Together with the first part this gives the order: posted messages, then quit, then paint.
    PostQuitMessage(8);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 8u);
}

TEST_F(QueueTest, BadArgumentsFailWithoutBlocking) {
    MSG msg{};
    // An error is -1, distinct from the 0 of WM_QUIT. It is nonzero, so a loop that only tests for
    // nonzero would take it for a message.
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    // No window has this handle. Waiting for its messages would never end, so the call has to fail
    // at once.
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x7770), 0, 0), -1);
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x7770), WM_USER, 0, 0));
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x7770), WM_USER, 0, 0), 0);
    EXPECT_EQ(DispatchMessageW(nullptr), 0);
    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x7770), nullptr, TRUE));
    PAINTSTRUCT paint{};
    EXPECT_EQ(BeginPaint(reinterpret_cast<HWND>(0x7770), &paint), nullptr);
}

TEST_F(QueueTest, SendCallsTheProcedureAtOnceAndReturnsItsResult) {
    HWND dialog = CreatePanel();
    recorder_.handlers[WM_USER] = [](HWND, WPARAM w, LPARAM l) -> INT_PTR {
        return static_cast<INT_PTR>(w + l);
    };
    // The handler adds its parameters, 40 + 2 = 42, so the result shows that both arrived and that
    // the return value came back.
    EXPECT_EQ(SendMessageW(dialog, WM_USER, 40, 2), 42);
    EXPECT_EQ(recorder_.Count(WM_USER), 1u);
    Pump();
    EXPECT_EQ(recorder_.Count(WM_USER), 1u) << "nothing was queued";
}

// True while the thread sleeps in the kernel, as GetMessageW does once its
// queue is empty (the state is the field after the parenthesised name).
bool Asleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name may hold spaces and parentheses itself, so the last ')' is the one that counts. In
    // "12 (a) b) S 1" it is the one before " S", and the state is two characters on. An unreadable
    // file gives empty text and so false.
    size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

TEST_F(QueueTest, APostFromAnotherThreadWakesAWaitingGetMessage) {
    HWND dialog = CreatePanel();
    Pump();
    // Taken on the test's own thread; inside the lambda gettid would name the poster.
    const pid_t waiter = gettid();
    bool sawItWait = false;
    std::thread poster([dialog, waiter, &sawItWait] {
        // Posts only once GetMessageW waits, so that the post must wake it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // After ten seconds the loop gives up and posts anyway. GetMessageW then returns and the
        // test fails on sawItWait instead of hanging.
        while (!(sawItWait = Asleep(waiter)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PostMessageW(dialog, WM_USER + 9, 5, 6);
    });
    MSG msg{};
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    // The poster writes sawItWait, so it is read only after the join.
    poster.join();
    EXPECT_TRUE(sawItWait) << "GetMessageW never waited";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 9));
    EXPECT_EQ(msg.hwnd, dialog);
    EXPECT_EQ(msg.lParam, 6);
}

}  // namespace
}  // namespace usertest
