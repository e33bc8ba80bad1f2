// The kernel's side of the machine's one launcher (tarn-launch): starts it
// at boot (with its namespaces, where the host allows them), asks it to
// start each confined program, and sees it end.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "machine/kernel/unique_fd.h"
#include "machine/launcher/launch_protocol.h"

namespace tarn {

class LauncherLink {
public:
    // What the launcher is started with, kept for starting it again.
    struct Setup {
        std::string path;            // tarn-launch
        bool namespaces = false;     // its own namespaces, or the filter alone
        int rootFd = -1;             // the machine's root folder
        int appsFd = -1;             // the added programs folder, or /dev/null
        std::vector<std::string> environment;  // the programs' environment
        uint64_t memoryBytes = 0;              // the programs' data limit
    };

    // A program's process the start went to.
    struct Started {
        pid_t pid = -1;         // the kernel's new child
        pid_t programPid = -1;  // the program's host pid, when it loaded its filter ahead
        UniqueFd listener;      // that filter's notifications (else they come on the report socket)
    };

    LauncherLink() = default;
    ~LauncherLink();
    LauncherLink(const LauncherLink&) = delete;
    LauncherLink& operator=(const LauncherLink&) = delete;

    // Starts the launcher and waits until it is ready; false with why.
    bool start(const Setup& setup, std::string& why);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The control socket, for seeing the launcher end.
    int controlFd() const { return control_.get(); }

    // Starts a program with the descriptors 1..kLastFd of its start (in
    // order) in the process made ahead for it (asking the launcher for one
    // when none is at hand), and asks for the next; false with why when no
    // process took it. A launcher that does not answer is ended.
    bool requestStart(const launch::StartRequest& request, const int (&fds)[launch::kRequestFds], Started& started,
                      std::string& why);

    // Reaps the process made ahead when it has ended (killed from outside)
    // and asks for the next; its pid and wait status, or -1.
    pid_t reapMade(int& status);

    // Ends the launcher (if it runs) and waits for it; its wait status. A
    // process made ahead and not yet used is ended too.
    int stop();
    // The last launcher that ended: its pid and wait status.
    struct End {
        pid_t pid = -1;
        int status = 0;
    };
    End lastEnd() const { return lastEnd_; }

private:
    // A process made ahead, waiting for its start.
    struct Made {
        pid_t pid = -1;
        UniqueFd toProgram;
        UniqueFd toSupervisor;  // with namespaces
    };

    // The program's first report on its waiting socket (see
    // launch::kFilterAfterStart); false when none came.
    static bool takeFirstReport(Made& made, Started& started, uint64_t deadline);

    // Asks the launcher for the next process; false when it takes no asks.
    bool ask();
    // Takes the launcher's answer to an ask, waiting until deadline (0: not
    // at all); false with why when none came.
    bool takeMade(uint64_t deadline, std::string& why);
    // Ends a process made ahead and not used.
    static void discard(Made& made);

    UniqueFd control_;
    pid_t pid_ = -1;
    bool asked_ = false;  // an ask waits for its answer
    End lastEnd_;
    Made made_;
};

}  // namespace tarn
