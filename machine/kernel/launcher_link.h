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

    // Asks for a program's start with the descriptors 1..kLastFd of its
    // start (in order); the pid of the kernel's new child, or -1 with why.
    // A launcher that does not answer is ended.
    pid_t requestStart(const launch::StartRequest& request, const int (&fds)[launch::kRequestFds], std::string& why);

    // Ends the launcher (if it runs) and waits for it; its wait status.
    int stop();

private:
    // The launcher's notes between answers (a supervisor made ahead, or one
    // that ended unused); true when a is one.
    bool note(const launch::Answer& a);
    // The notes that have come, without waiting.
    void takeNotes();
    // The next answer that is not a note, waiting until deadline; kind 0
    // when none came.
    launch::Answer nextAnswer(uint64_t deadline);

    UniqueFd control_;
    pid_t pid_ = -1;
    pid_t warmPid_ = -1;  // the supervisor made ahead for the next start
};

}  // namespace tarn
