/*
 * Finds or makes the wave driver's state in one home and hands it out as memory shared between
 * processes. OpenShared asks for the lock before it looks at the file and keeps it until it
 * returns, so reading, moving aside, creating and mapping are one step to others that take the
 * same lock. Where the file cannot be shared, the caller gets a heap copy private to the process
 * and learns so through `own`.
 */
#include "wave_file.h"

#include <cstring>

namespace sim::wave::file {
namespace {

using layout::Layout;

Layout* OwnCopy(const std::filesystem::path& file, const Layout& state, int error, bool* own) {
    *own = true;
    Warn("cannot share the wave driver's state in " + file.string() + " (" + Describe(error) +
         "); this process keeps a state of its own");
    return new Layout(state);
}

bool MoveAside(const Folder& folder, bool link) {
    int error = 0;
    const std::string kept = SetAside(folder, kStateName, &error);
    const std::string file = PathOf(folder, kStateName).string();
    if (kept.empty()) {
        Warn("the wave driver's state " + file +
             " cannot be read and cannot be moved aside; this process keeps a state of its own "
             "until it is repaired");
        return false;
    }
    Warn("the wave driver's state " + file + " " +
         (link ? "is a symbolic link, and the device follows none in its home"
               : "could not be read") +
         "; it was kept as " + PathOf(folder, kept.c_str()).string() +
         " and the driver starts from its factory state");
    return true;
}

}  // namespace

Layout* OpenShared(const Folder& folder, bool* own) {
    *own = false;
    // Setting the file up is one process's at a time.
    Lock setup(folder, kLockName);
    // Not held with error 0 is a wait that ran out, and setup goes on; an error is acted on only
    // after the read, so that a private copy can still start from the file's content.
    if (!setup.Held() && setup.Error() == 0) {
        Warn("the lock " + PathOf(folder, kLockName).string() +
             " of the wave driver's state cannot be taken; setting the state up without it");
    }
    Layout state = layout::Factory();
    unsigned char bytes[sizeof(Layout)];
    int error = 0;
    Found found = ReadPlain(folder, kStateName, bytes, sizeof bytes, &error);
    if (found == Found::Read) {
        if (layout::IsWellFormed(bytes, sizeof bytes)) {
            std::memcpy(&state, bytes, sizeof state);
        } else {
            found = Found::Damaged;
        }
    }
    // Without the lock file no other process could write beside this one.
    if (setup.Error() != 0) {
        return OwnCopy(PathOf(folder, kLockName), state, setup.Error(), own);
    }
    bool ready = false;
    switch (found) {
        case Found::Read:
            ready = true;
            break;
        case Found::Damaged:
        case Found::Link:
            if (!MoveAside(folder, found == Found::Link)) {
                *own = true;
                // MoveAside has already warned, so OwnCopy is passed by; `state` is still the
                // factory one, as only a well-formed file is copied into it.
                return new Layout(state);
            }
            [[fallthrough]];
        case Found::Missing:
            error = CreateWhole(folder, kStateName, &state, sizeof state);
            ready = error == 0;
            break;
        case Found::Failed:
            break;
    }
    if (ready) {
        if (void* mapped = MapShared(folder, kStateName, sizeof(Layout), &error)) {
            return static_cast<Layout*>(mapped);
        }
    }
    // `error` is from the step that failed, be it the read, the creation or the mapping.
    return OwnCopy(PathOf(folder, kStateName), state, error, own);
}

}  // namespace sim::wave::file
