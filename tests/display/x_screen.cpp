/*
 * Runs a private Xvfb server and acts on it as an X client: it reads pixels back, finds shown
 * windows by title and sends mouse input through XTEST. The constructor starts the server, learns
 * its display number through a pipe and connects, and a step that fails leaves its reason in why_.
 * The other methods use the connection without checking it, so callers must first know that the
 * start succeeded. Apart from that, the functions at the end read a process's CPU time, wake-ups
 * and resident memory from /proc.
 */
#include "tests/display/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace xscreen {
namespace {

// Where the display number Xvfb picked is written.
constexpr int kNumberFd = 3;
constexpr int kStartMs = 10000;

// Gives the position of the lowest set bit: 0xF800 gives 11. An empty mask gives 0, as the loop
// would otherwise never end.
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Channel `mask` of `pixel`, widened or cut to `bits` bits.
uint32_t Channel(unsigned long pixel, unsigned long mask, int bits) {
    // With mask 0xFF0000 and 5 bits, a red of 0xAB is shifted down by 16, found to be 8 bits wide
    // and cut by 3 to 21. A narrower channel is moved up instead, with zeros below.
    int shift = Shift(mask);
    unsigned long top = mask >> shift;
    int width = 0;
    while ((top >> width) != 0) ++width;
    uint32_t value = static_cast<uint32_t>((pixel & mask) >> shift);
    return width >= bits ? value >> (width - bits) : value << (bits - width);
}

// A window that went between being listed and being asked about is no
// fault of the caller's: the answer is only missing.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

VirtualScreen::VirtualScreen() {
    // The handler holds for the whole process. Xlib's default one ends the program on an error,
    // while with this one the failed call just reports failure.
    XSetErrorHandler(IgnoreError);
    int number[2];
    if (::pipe(number) != 0) {
        why_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Only the child gets the pipe's write end as descriptor 3. The pipe is not close-on-exec, so
    // the descriptor survives the start of Xvfb.
    posix_spawn_file_actions_adddup2(&actions, number[1], kNumberFd);
    std::string fd = std::to_string(kNumberFd);
    // With -displayfd the server picks a free display number itself, so servers running side by
    // side do not collide.
    std::vector<std::string> args{"Xvfb", "-displayfd",  fd,          "-screen",
                                  "0",    "1024x768x24", "-nolisten", "tcp"};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(number[1]);
    if (spawned != 0) {
        // The pid is unspecified after a failed spawn, and the destructor signals whatever is
        // above 0.
        pid_ = -1;
        ::close(number[0]);
        why_ = "Xvfb is not installed";
        return;
    }
    std::string digits;
    pollfd entry{number[0], POLLIN, 0};
    char c = 0;
    // The time limit is for each character, and the newline ends the number. If Xvfb exits early,
    // read returns 0 and the loop stops at once, since this process has closed its own write end.
    while (::poll(&entry, 1, kStartMs) == 1 && ::read(number[0], &c, 1) == 1 && c != '\n') {
        digits += c;
    }
    ::close(number[0]);
    if (digits.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    name_ = ":" + digits;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        why_ = "Xvfb on " + name_ + " cannot be reached";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        // Without XTEST, Move and Button could not work. The pointer is cleared so that the
        // destructor does not close the connection again.
        XCloseDisplay(display_);
        display_ = nullptr;
        why_ = "Xvfb on " + name_ + " has no XTEST";
    }
}

VirtualScreen::~VirtualScreen() {
    // The connection is closed while the server still runs, because Xlib by default ends the
    // program when a connection is lost. waitpid then keeps the child from staying a zombie.
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

int VirtualScreen::Width() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}

int VirtualScreen::Height() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

std::vector<uint16_t> VirtualScreen::Read565(int x, int y, int width, int height) const {
    std::vector<uint16_t> pixels;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // A rectangle reaching outside the screen makes XGetImage fail, and the caller sees it as an
    // empty vector.
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            unsigned long p = XGetPixel(image, col, row);
            pixels.push_back(static_cast<uint16_t>(Channel(p, image->red_mask, 5) << 11 |
                                                   Channel(p, image->green_mask, 6) << 5 |
                                                   Channel(p, image->blue_mask, 5)));
        }
    }
    XDestroyImage(image);
    return pixels;
}

std::optional<Place> VirtualScreen::Find(const std::string& title) const {
    Window root = DefaultRootWindow(display_);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Place> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display_, children[i], &name) && name != nullptr) {
            // A window that has the title but is not yet viewable is passed over, so a caller can
            // poll until it shows.
            if (title == name && XGetWindowAttributes(display_, children[i], &a) &&
                a.map_state == IsViewable) {
                // Only direct children of the root are listed, so these positions, relative to the
                // parent, are screen positions.
                found = Place{a.x, a.y, a.width, a.height};
            }
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void VirtualScreen::Move(int x, int y) const {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    // Xlib buffers requests, and without the flush the event could wait there until a later call.
    XFlush(display_);
}

void VirtualScreen::Button(bool down) const {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
}

namespace {

// The sum of one number from the file of each of the process's threads.
template <typename Read>
long long SumOverThreads(pid_t pid, const char* file, Read read) {
    long long sum = 0;
    std::error_code ec;
    std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // Only threads alive now are counted, so one that ended takes its share out of the sum. If the
    // process is gone, the sum is 0.
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / file);
        sum += read(in);
    }
    return sum;
}

}  // namespace

long long CpuNs(pid_t pid) {
    return SumOverThreads(pid, "schedstat", [](std::ifstream& in) {
        long long ns = 0;
        in >> ns;
        return ns;
    });
}

long long WakeUps(pid_t pid) {
    return SumOverThreads(pid, "status", [](std::ifstream& in) {
        std::string line;
        while (std::getline(in, line)) {
            // Matching at the start of the line keeps out the nonvoluntary count, and 24 is the
            // prefix's length. A thread switches voluntarily when it goes to wait, so this number
            // follows its wake-ups.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(24));
        }
        return 0LL;
    });
}

long long ResidentBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long long size = 0;
    long long resident = 0;
    in >> size >> resident;
    // statm counts in pages: 1000 resident pages of 4096 bytes give 4096000. An unreadable file
    // gives 0.
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace xscreen
