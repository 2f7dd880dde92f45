// Another process of the device for the control tests. It serves, besides the
// built-in verbs:
//   echo WORDS...  the words (after the verb) joined by spaces, the blob back
//   work N         queues N slow work items; answers once they are all done
//   count          how many work items are done
//   claim          "yes" or "no": whether it now owns the screen
//   hang           never answers
//   exit           ends the process without answering
//   call PID VERB  asks process PID for VERB and answers with its reply
// Its loop is a message loop in miniature: work first, then idle replies,
// then a wait in Pump.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "control/control.h"
#include "core/device.h"
#include "kernel/process.h"

namespace {

using sim::control::Complete;
using sim::control::PendingId;
using sim::control::Reply;
using sim::control::Request;

int g_queued = 0;
int g_done = 0;

void RegisterVerbs() {
    using sim::control::RegisterHandler;
    RegisterHandler("echo", [](const Request& r, PendingId p) {
        std::string text;
        for (size_t i = 1; i < r.words.size(); ++i) text += (i > 1 ? " " : "") + r.words[i];
        Complete(p, Reply{0, text, r.blob});
    });
    RegisterHandler("work", [](const Request& r, PendingId p) {
        g_queued += r.words.size() > 1 ? std::atoi(r.words[1].c_str()) : 1;
        sim::control::CompleteWhenIdle(p, Reply{0, "worked", {}});
    });
    RegisterHandler("count", [](const Request&, PendingId p) {
        Complete(p, Reply{0, std::to_string(g_done), {}});
    });
    RegisterHandler("claim", [](const Request&, PendingId p) {
        Complete(p, Reply{0, sim::control::ClaimDisplay() ? "yes" : "no", {}});
    });
    RegisterHandler("hang", [](const Request&, PendingId) {});
    RegisterHandler("exit", [](const Request&, PendingId) { ::_exit(0); });
    RegisterHandler("call", [](const Request& r, PendingId p) {
        Reply reply;
        if (r.words.size() != 3 ||
            !sim::control::Call(std::atoi(r.words[1].c_str()), Request{{r.words[2]}, {}}, &reply)) {
            reply = Reply{1, "call failed", {}};
        }
        Complete(p, reply);
    });
}

}  // namespace

int main(int argc, char** argv) {
    sim::device::InitFromEnvironment();
    sim::kernel::StartProcess(argc, argv);
    RegisterVerbs();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        if (g_queued > 0) {
            --g_queued;
            ::usleep(2000);
            ++g_done;
            continue;
        }
        sim::control::FlushIdle();
        sim::control::Pump(-1);
    }
}
