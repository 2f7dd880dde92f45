// The driver's state lives in a small file that every process of the device
// maps once and then reads and writes in memory: the driver is opened, written
// and closed on every stylus move, so its requests make no system calls.
#include "devices/wave_state.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/device.h"

namespace sim::wave {
namespace {

constexpr char kMagic[8] = {'M', 'R', 'L', 'W', 'A', 'V', '1', '\x1a'};
constexpr uint32_t kVersion = 1;

struct Snapshot {
    uint8_t record[9];
    uint8_t unused[3];
    uint32_t volume;
    uint32_t fault;
};

// The file's layout. A change is written into the spare snapshot and then
// made current with one store, so that a process killed in the middle of a
// change leaves the old state or the new one.
struct SharedState {
    char magic[8];
    uint32_t version;
    uint32_t size;
    pthread_mutex_t mutex;  // robust and process-shared
    uint32_t current;
    Snapshot snapshots[2];
};

bool IsWellFormed(const SharedState& shared) {
    if (std::memcmp(shared.magic, kMagic, sizeof(kMagic)) != 0) return false;
    if (shared.version != kVersion || shared.size != sizeof(SharedState)) return false;
    if (shared.current > 1) return false;
    for (const Snapshot& s : shared.snapshots) {
        if (s.fault > static_cast<uint32_t>(Fault::RefuseWrite)) return false;
    }
    return true;
}

void Initialise(SharedState* shared) {
    std::memset(shared, 0, sizeof(*shared));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    for (Snapshot& s : shared->snapshots) {
        std::memcpy(s.record, kFactoryRecord.data(), sizeof(s.record));
        s.volume = kFactoryVolume;
        s.fault = static_cast<uint32_t>(Fault::None);
    }
    shared->version = kVersion;
    shared->size = sizeof(SharedState);
    // The magic goes in last: a process that dies before it leaves a file
    // that the next one sees as malformed and sets up again.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(shared->magic, kMagic, sizeof(kMagic));
}

// Maps the state file of the current home, creating or repairing it under a
// lock on the file itself. Falls back to memory of this process when the
// file cannot be used, so the driver still works, just not shared.
SharedState* MapStateFile() {
    int fd = open(StateFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    void* memory = MAP_FAILED;
    if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
        struct stat st {};
        bool sized = fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(sizeof(SharedState));
        if (!sized) sized = ftruncate(fd, 0) == 0 && ftruncate(fd, sizeof(SharedState)) == 0;
        if (sized) {
            memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        if (memory != MAP_FAILED && !IsWellFormed(*static_cast<SharedState*>(memory))) {
            Initialise(static_cast<SharedState*>(memory));
        }
    }
    // The mapping keeps the open file alive, and with it a flock: let go
    // explicitly, or every other process of the device waits here forever.
    if (fd >= 0) flock(fd, LOCK_UN);
    if (fd >= 0) close(fd);
    if (memory != MAP_FAILED) return static_cast<SharedState*>(memory);
    std::fprintf(stderr, "mirelo: warning: cannot share the wave driver's state in %s\n",
                 StateFile().c_str());
    auto* local = new SharedState;
    Initialise(local);
    return local;
}

// The mapping for the home in force. A test that moves the device to another
// home gets a new mapping; old ones are kept, as a caller may still hold them.
SharedState* Shared() {
    static std::mutex guard;
    static SharedState* shared = nullptr;
    static std::string* mappedHome = new std::string;
    std::lock_guard<std::mutex> lock(guard);
    const std::string& home = device::Current().home.native();
    if (shared == nullptr || *mappedHome != home) {
        shared = MapStateFile();
        *mappedHome = home;
    }
    return shared;
}

class Locked {
  public:
    explicit Locked(SharedState* shared) : shared_(shared) {
        int rc = pthread_mutex_trylock(&shared_->mutex);
        if (rc == EBUSY) {
            // Held for nanoseconds at a time; only a lock left taken when the
            // host itself went down is never let go, and is then passed by.
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += 2;
            rc = pthread_mutex_clocklock(&shared_->mutex, CLOCK_MONOTONIC, &deadline);
        }
        // A holder that died left its change unfinished in the spare snapshot
        // only; the current one is whole.
        if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&shared_->mutex);
        locked_ = rc == 0;
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() {
        if (locked_) pthread_mutex_unlock(&shared_->mutex);
    }

    const Snapshot& Current() const { return shared_->snapshots[Index()]; }
    template <class Change>
    void Update(Change change) {
        uint32_t next = Index() ^ 1;
        shared_->snapshots[next] = Current();
        change(shared_->snapshots[next]);
        std::atomic_ref<uint32_t>(shared_->current).store(next, std::memory_order_release);
    }

  private:
    uint32_t Index() const {
        return std::atomic_ref<uint32_t>(shared_->current).load(std::memory_order_acquire);
    }
    SharedState* shared_;
    bool locked_ = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::filesystem::path StateFile() {
    return device::Home() / "wav1.state";
}

State ReadState() {
    Locked locked(Shared());
    const Snapshot& current = locked.Current();
    State state;
    std::memcpy(state.record.data(), current.record, state.record.size());
    state.volume = current.volume;
    state.fault = static_cast<Fault>(current.fault);
    return state;
}

void WriteRecord(const Record& record) {
    Locked locked(Shared());
    locked.Update([&](Snapshot& s) { std::memcpy(s.record, record.data(), record.size()); });
}

void WriteVolume(uint32_t volume) {
    Locked locked(Shared());
    locked.Update([&](Snapshot& s) { s.volume = volume; });
}

void SetFault(Fault fault) {
    Locked locked(Shared());
    locked.Update([&](Snapshot& s) { s.fault = static_cast<uint32_t>(fault); });
}

bool RequestRead(Record* record) {
    Locked locked(Shared());
    const Snapshot& current = locked.Current();
    if (current.fault == static_cast<uint32_t>(Fault::RefuseRead)) return false;
    std::memcpy(record->data(), current.record, record->size());
    return true;
}

bool RequestWrite(const Record& record) {
    Locked locked(Shared());
    if (locked.Current().fault == static_cast<uint32_t>(Fault::RefuseWrite)) return false;
    locked.Update([&](Snapshot& s) { std::memcpy(s.record, record.data(), record.size()); });
    return true;
}

std::string FormatState(const State& state) {
    char text[64];
    std::string record;
    for (uint8_t byte : state.record) {
        std::snprintf(text, sizeof(text), "%02x", byte);
        record += text;
    }
    std::snprintf(text, sizeof(text), "record %s volume %08x", record.c_str(),
                  static_cast<unsigned>(state.volume));
    return text;
}

bool ParseRecord(std::string_view hex, Record* record) {
    if (hex.size() != 2 * record->size()) return false;
    Record parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    *record = parsed;
    return true;
}

bool ParseVolume(std::string_view hex, uint32_t* volume) {
    if (hex.size() != 8) return false;
    uint32_t parsed = 0;
    for (char c : hex) {
        int digit = HexDigit(c);
        if (digit < 0) return false;
        parsed = parsed << 4 | static_cast<uint32_t>(digit);
    }
    *volume = parsed;
    return true;
}

std::optional<Fault> ParseFault(std::string_view name) {
    for (Fault fault : {Fault::None, Fault::Absent, Fault::RefuseRead, Fault::RefuseWrite}) {
        if (name == FaultName(fault)) return fault;
    }
    return std::nullopt;
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::Absent:
            return "absent";
        case Fault::RefuseRead:
            return "refuse-read";
        case Fault::RefuseWrite:
            return "refuse-write";
    }
    return "none";
}

Counters& ProcessCounters() {
    static Counters counters;
    return counters;
}

}  // namespace sim::wave
