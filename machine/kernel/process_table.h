// The kernel's record of every program it started: its host process, its
// socket and output pipes, its mailbox and the state of its request. The
// table keeps ended entries (with their status) for a while, so that the
// process list can show how a program ended.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/kernel/console_log.h"
#include "machine/kernel/hosted_mailbox.h"
#include "machine/kernel/shared_region.h"
#include "machine/kernel/unique_fd.h"
#include "machine/kernel/wake_placement.h"
#include "machine/tarnapi/kernel_protocol.h"
#include "platform/message_info.h"

namespace tarn {

// An answer waiting for room on a program's socket, with the descriptor it
// hands over (if any).
struct OutPacket {
    std::vector<uint8_t> bytes;
    UniqueFd fd;
};

struct Process {
    uint32_t thread = 0;
    uint32_t parent = THREAD_NONE;
    std::string name;
    std::string path;
    pid_t pid = -1;
    bool ended = false;
    bool reaped = false;
    bool closedConnection = false;  // ended because it closed its kernel socket
    bool exiting = false;           // its socket closed as it exits: its own status is on the way
    std::string exitStatus;
    std::string endReason;  // set when the kernel ended it

    UniqueFd socket;
    std::deque<OutPacket> out;
    bool watchingOutput = false;  // EPOLLOUT asked for
    UniqueFd stdoutPipe;
    UniqueFd stderrPipe;
    LineSplitter stdoutLines;
    LineSplitter stderrLines;

    HostedMailbox mailbox;
    bool tookMessage = false;  // took a message and has not come back to receive yet
    uint64_t waitTimer = 0;
    uint64_t waitSinceNs = 0;  // when the current receive began to wait, 0 for none
    WakePlacement::Pin pin;    // pinned to the kernel's CPU for a wake-up
    uint32_t sendResult = 0;   // the send of a combined send and receive, for the receive's answer

    bool ioGranted = false;
    bool reportedOutOfMemory = false;  // said its allocation failed; it ends at once
    bool presentPending = false;  // a window present waits for the next screen refresh

    // The shared page for sends and receives (none until asked for).
    std::unique_ptr<SharedRegion> channelMemory;
    proto::MessageChannel* channel = nullptr;
    uint32_t channelSeen = 0;      // the last request number taken
    bool answerOnChannel = false;  // the request being answered came that way
    uint32_t channelAnswerSeq = 0;
    uint32_t wokenSeq = 0;    // the last answer the kernel woke the program for
    uint32_t strandedSeq = 0;  // an answer the rescue check found the program asleep on, unwoken
    uint32_t rescuedWakes = 0;  // wake-ups the rescue check gave

    bool alive() const { return !ended; }
    bool waiting() const { return mailbox.waiting(); }
    // Nothing of the program is left: reaped, socket and pipes closed.
    bool finished() const {
        return ended && (pid <= 0 || reaped) && !socket.valid() && !stdoutPipe.valid() && !stderrPipe.valid();
    }
    // "name[tid]", as the logs name a program.
    std::string label() const;
};

class ProcessTable {
public:
    using Map = std::map<uint32_t, std::unique_ptr<Process>>;

    // A new entry with the next thread id.
    Process& add();
    Process* find(uint32_t thread);
    const Process* find(uint32_t thread) const;
    // The live program of that name (compared without case), or null.
    const Process* findByName(const std::string& name) const;
    // Programs whose host process has not been reaped yet.
    size_t live() const;
    // Of those, the ones started by parent.
    size_t liveChildren(uint32_t parent) const;
    // Drops the oldest finished entries beyond keep (thread ids only grow,
    // so the map's order is the age).
    void forgetFinished(size_t keep);

    Map::iterator begin() { return entries_.begin(); }
    Map::iterator end() { return entries_.end(); }
    Map::const_iterator begin() const { return entries_.begin(); }
    Map::const_iterator end() const { return entries_.end(); }

private:
    Map entries_;
    uint32_t nextThread_ = 1;
};

// The thread id as the logs write it (hexadecimal).
std::string threadText(uint32_t thread);

}  // namespace tarn
