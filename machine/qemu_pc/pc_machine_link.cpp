/*
 * Drives a PC in QEMU over separate channels and presents it as one machine to the monitor and the
 * page. COM1 lines become console and kernel log records that observers hear of at once, COM2
 * carries text commands with their answers, QMP takes input events, reset, screenshots and PCI
 * queries, and VNC supplies the pixels. Keys and pointer moves pass through one queue that a timer
 * empties batch by batch. The process table is a cached copy, refreshed by polling or when a
 * caller finds it too old. start() has to succeed first, since most requests use the channels
 * without checking that they exist.
 */
#include "machine/qemu_pc/pc_machine_link.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "machine/qemu_pc/key_events.h"
#include "machine/qemu_pc/trace_lines.h"
#include "machine/tarnapi/hosted_windows.h"

namespace tarn {

namespace {

constexpr int kQmpMs = 10000;
constexpr int kNegotiateMs = 10000;

// Indexed by button number, 1 to 3; pointerEvent() turns other numbers away before they get here.
const char* const kButtonNames[] = {nullptr, "left", "right", "middle"};

// "NAME[TID] text" as the PC kernel tags a program's console line.
bool parseTagged(const std::string& line, std::string& name, uint32_t& thread, std::string& text) {
    const size_t open = line.find('[');
    // The tag must follow a non-empty name without spaces: "disk [1f] ok" fails, because its space
    // comes before the bracket.
    if (open == 0 || open == std::string::npos || line.find(' ') < open) return false;
    const size_t close = line.find("] ", open);
    // A line may end right after its tag: in "INIT[1f]" no "] " is found, so the final bracket, at
    // index 7, is the end.
    const size_t end = close == std::string::npos && line.back() == ']' ? line.size() - 1 : close;
    // Allows 1 to 8 digits between the brackets, so the hexadecimal value fits in 32 bits.
    if (end == std::string::npos || end == open + 1 || end - open > 9) return false;
    char* stop = nullptr;
    const std::string digits = line.substr(open + 1, end - open - 1);
    const unsigned long v = strtoul(digits.c_str(), &stop, 16);
    // strtoul stops at the first character that is no hexadecimal digit; anything left over means
    // that the brackets hold no thread number.
    if (*stop != 0) return false;
    name = line.substr(0, open);
    thread = static_cast<uint32_t>(v);
    // Skips the bracket and the space: "INIT[1f] running" has end 7, so the text starts at 9. With
    // nothing after the tag, the text is empty.
    text = end + 2 <= line.size() ? line.substr(end + 2) : std::string();
    return true;
}

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
}

nlohmann::json keyEvent(const QemuKeyEvent& e) {
    // Pause goes by its name because it carries no key number; the other keys use the number
    // worked out from their scan code.
    nlohmann::json key = e.pause ? nlohmann::json{{"type", "qcode"}, {"data", "pause"}}
                                 : nlohmann::json{{"type", "number"}, {"data", e.number}};
    return {{"type", "key"}, {"data", {{"down", e.down}, {"key", key}}}};
}

nlohmann::json motion(const char* axis, int value) {
    return {{"type", "rel"}, {"data", {{"axis", axis}, {"value", value}}}};
}

nlohmann::json buttonEvent(int button, bool down) {
    return {{"type", "btn"}, {"data", {{"down", down}, {"button", kButtonNames[button]}}}};
}

}  // namespace

PcMachineLink::PcMachineLink(EventLoop& loop, QemuOptions options)
    : loop_(loop), options_(std::move(options)), screen_(loop) {}

PcMachineLink::~PcMachineLink() {
    // A pending timer would call into an object that is gone. Zero means that none is pending.
    if (inputTimer_ != 0) loop_.cancelTimer(inputTimer_);
    if (pollTimer_ != 0) loop_.cancelTimer(pollTimer_);
    // Also cleans up after a start() that failed halfway; after an earlier shutdown() it does
    // nothing.
    shutdown();
}

bool PcMachineLink::start(std::string& error) {
    if (!qemu_.start(options_, error)) return false;
    com1_ = std::make_unique<StreamLines>(loop_, qemu_.com1(), [this](const std::string& l) { onConsoleLine(l); });
    com2_ = std::make_unique<TestConsoleClient>(loop_, qemu_.com2());
    qmp_ = std::make_unique<QmpChannel>(loop_, qemu_.qmp());
    // These lines are read only to be dropped; output left unread could fill its buffer and hold
    // up the writer.
    display_ = std::make_unique<StreamLines>(loop_, qemu_.terminal(), [](const std::string&) {});
    // Set before the negotiation, so that an event arriving during it already has a handler.
    qmp_->onEvent([this](const nlohmann::json& e) { onQmpEvent(e); });
    if (!qmp_->negotiate(kNegotiateMs, error)) return false;
    if (!screen_.connect(qemu_.vncSocket(), error)) return false;
    com1_->onClosed([this] {
        // COM1 also closes when this program ends QEMU itself, and that is not worth reporting.
        if (stopping_) return;
        fprintf(stderr, "tarn-pc: QEMU has ended\n");
        klog_.add("QEMU has ended");
        for (KernelObserver* o : observers_) o->kernelLogLineAdded("QEMU has ended");
    });
    pollTimer_ = loop_.addTimer(kProcessPollMs, [this] { pollProcesses(); });
    return true;
}

void PcMachineLink::shutdown() {
    if (stopping_) return;
    // Set before QEMU is asked to quit, so that the closing of COM1 which follows counts as
    // expected.
    stopping_ = true;
    // The polite request comes first, with 2 s for its answer. After a failed start there may be
    // no QMP channel, hence the check.
    if (qmp_ && qmp_->open()) qmp_->call("quit", nlohmann::json::object(), 2000);
    qemu_.stop(5000);
}

void PcMachineLink::addObserver(KernelObserver* observer) { observers_.push_back(observer); }

void PcMachineLink::removeObserver(KernelObserver* observer) {
    // Must not run from inside an observer's callback: the loops that notify observers walk this
    // same list.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

bool PcMachineLink::has(MachineFeature feature) const {
    switch (feature) {
    case MachineFeature::Pci:
    case MachineFeature::Messages:
    case MachineFeature::Trace: return true;
    default: return false;
    }
}

std::vector<std::string> PcMachineLink::about() const {
    return {"the Tarn PC in QEMU (qemu-system-i386, TCG), image " + options_.imageDir,
            "QEMU's own monitor: socat - UNIX-CONNECT:" + qemu_.monitorSocket(),
            "COM1 (console) " + qemu_.path("com1.sock") + ", COM2 (test console) " + qemu_.path("com2.sock") +
                ", QMP " + qemu_.path("qmp.sock") + ": taken by tarn-pc",
            "VNC screen " + qemu_.vncSocket() + ", QEMU's log " + qemu_.logFile()};
}

void PcMachineLink::onConsoleLine(const std::string& raw) {
    std::string line = raw;
    // Serial lines may end in CR LF; a CR left on would become part of the text and spoil the
    // check for a closing bracket in parseTagged().
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("kernel: ", 0) == 0) {
        // The prefix is 8 characters long. Such lines go to the kernel log alone and not to the
        // console list.
        const std::string text = line.substr(8);
        klog_.add(text);
        for (KernelObserver* o : observers_) o->kernelLogLineAdded(text);
        return;
    }
    std::string name, text;
    uint32_t thread = 0;
    // A line without a proper tag is kept whole under the name "kernel" with thread 0, so no
    // output is lost.
    if (!parseTagged(line, name, thread, text)) {
        name = "kernel";
        thread = 0;
        text = line;
    }
    const ConsoleLine& added = console_.add(thread, name, text);
    for (KernelObserver* o : observers_) o->consoleLineAdded(added);
    // Only a tagged program line with a nonzero thread counts, so the same words in an untagged
    // line do not end the boot. Observers get the line first. The handler runs again after a
    // reset, so it must cope with repeats.
    if (thread != 0 && text.find("boot finished") != std::string::npos && booted_) booted_();
}

void PcMachineLink::onQmpEvent(const nlohmann::json& event) {
    const std::string name = event.value("event", std::string());
    if (name == "RESET") rebooted();
}

void PcMachineLink::rebooted() {
    // What was asked of the old system gets no answer, the pointer starts
    // afresh and every program is gone.
    if (com2_) com2_->reset();
    traceRunning_ = false;  // the new boot has none
    pointer_.forget();
    // Without this, a button held during the reset would still count as down, and its next press
    // would be dropped as a repeat.
    buttons_ = 0;
    // An empty table, fresh: while the PC boots nobody waits on COM2 for it.
    processes_.clear();
    // The current time makes the empty table count as fresh, so processes() returns it without
    // asking.
    processesMs_ = EventLoop::nowMs();
    const std::string text = "the PC was reset";
    klog_.add(text);
    for (KernelObserver* o : observers_) o->kernelLogLineAdded(text);
    notifyProcesses();
}

std::vector<ConsoleLine> PcMachineLink::consoleLines() const {
    return std::vector<ConsoleLine>(console_.lines().begin(), console_.lines().end());
}

std::vector<ConsoleLine> PcMachineLink::consoleLinesAfter(uint64_t sequence) const {
    const auto& lines = console_.lines();
    // Walks back from the newest line, so the cost depends on how many lines are new. This relies
    // on rising sequence numbers: with 5, 6, 7, 8 stored, asking after 6 returns 7 and 8.
    auto first = lines.end();
    while (first != lines.begin() && std::prev(first)->sequence > sequence) --first;
    return std::vector<ConsoleLine>(first, lines.end());
}

std::vector<std::string> PcMachineLink::kernelLog() const {
    // COM1's copy, the same lines the observers are told of one by one: a
    // page that starts with the log and then takes the new lines sees each
    // line once (the PC's own log on COM2 would have lines COM1 has not
    // brought yet, and then they would come again).
    return std::vector<std::string>(klog_.lines().begin(), klog_.lines().end());
}

void PcMachineLink::composeScreen(std::vector<uint8_t>& rgb) const {
    const FramebufferView v = screen_.view();
    // Sized and zeroed before the check for pixels, so a caller gets a black picture of the right
    // size when there are none yet.
    rgb.assign(static_cast<size_t>(v.width) * static_cast<size_t>(v.height) * 3, 0);
    if (v.pixels == nullptr) return;
    for (size_t i = 0, n = static_cast<size_t>(v.width) * static_cast<size_t>(v.height); i < n; ++i) {
        // The source has 4 bytes a pixel with blue first and the fourth unused; the result has 3,
        // with red first. Pixel 2 is read from bytes 8 to 10 and written to bytes 6 to 8.
        rgb[i * 3] = v.pixels[i * 4 + 2];
        rgb[i * 3 + 1] = v.pixels[i * 4 + 1];
        rgb[i * 3 + 2] = v.pixels[i * 4];
    }
}

bool PcMachineLink::screendump(const std::string& path, std::string& error) {
    // QEMU writes the file; a relative name is taken from this program's folder.
    std::string file = path;
    if (file.empty() || file[0] != '/') {
        // With a null buffer, getcwd allocates the result, so it must be freed here. If it fails,
        // the name stays relative.
        char* here = getcwd(nullptr, 0);
        if (here != nullptr) file = std::string(here) + "/" + file;
        free(here);
    }
    const QmpAnswer a = qmp_->call("screendump", {{"filename", file}, {"format", "png"}}, kQmpMs);
    if (!a.ok) error = "QEMU's screendump failed: " + a.error;
    return a.ok;
}

bool PcMachineLink::pushScanCodes(const uint8_t* bytes, size_t count, std::string& error) {
    std::vector<QemuKeyEvent> events;
    // The whole input is converted before any of it is queued, so a bad byte at the end keeps the
    // earlier keys from being sent too.
    if (!keyEventsFromScanCodes(bytes, count, events, error)) {
        error = "this machine has no raw keyboard controller input, only whole keys: " + error;
        return false;
    }
    for (size_t i = 0; i < events.size(); i += kKeyEventsPerBatch) {
        nlohmann::json batch = nlohmann::json::array();
        for (size_t j = i; j < events.size() && j < i + kKeyEventsPerBatch; ++j) {
            batch.push_back(keyEvent(events[j]));
            // Pause goes down and up in one press.
            if (events[j].pause) {
                QemuKeyEvent up = events[j];
                up.down = false;
                batch.push_back(keyEvent(up));
            }
        }
        queueInput(std::move(batch));
    }
    // Means queued, not delivered: a later refusal by QEMU is only printed.
    return true;
}

void PcMachineLink::pointerEvent(int x, int y, int button, PointerAction action) {
    const FramebufferView v = screen_.view();
    // The mouse is relative, so the target position becomes a list of moves. Until the screen has
    // a size, 800 by 600 stands in for it.
    for (const PointerMove& m : pointer_.moveTo(x, y, v.width > 0 ? v.width : 800, v.height > 0 ? v.height : 600)) {
        // In steps one PS/2 packet carries, each its own batch.
        int dx = m.dx, dy = m.dy;
        while (dx != 0 || dy != 0) {
            // Each axis is cut on its own. If kMaxStep were 100, a move of 250 by 30 would go out
            // as (100, 30), (100, 0) and (50, 0).
            const int sx = std::clamp(dx, -kMaxStep, kMaxStep), sy = std::clamp(dy, -kMaxStep, kMaxStep);
            queueInput(nlohmann::json::array({motion("x", sx), motion("y", sy)}));
            dx -= sx;
            dy -= sy;
        }
    }
    // Checked after the moves are queued, so a press or release takes effect at the new position.
    if (button < 1 || button > 3 || action == PointerAction::Move) return;
    const uint32_t bit = 1u << button;
    const bool down = action == PointerAction::Down;
    // Bit n holds button n, so button 1 uses the value 2. A press of a button already down, or a
    // release of one already up, sends nothing.
    if (down == ((buttons_ & bit) != 0)) return;
    buttons_ = down ? buttons_ | bit : buttons_ & ~bit;
    queueInput(nlohmann::json::array({buttonEvent(button, down)}));
}

void PcMachineLink::queueInput(nlohmann::json events) {
    input_.push_back(std::move(events));
    // A nonzero id means that a send is already due, and it will work through the queue in order.
    if (inputTimer_ != 0) return;
    // Right away when the last batch went long enough ago.
    if (EventLoop::nowMs() >= lastInputMs_ + kInputGapMs) return sendInput();
    inputTimer_ = loop_.addTimer(kInputGapMs, [this] {
        // Cleared before sendInput(), which may store the id of the next timer here; clearing it
        // afterwards would lose that id.
        inputTimer_ = 0;
        sendInput();
    });
}

void PcMachineLink::sendInput() {
    if (input_.empty() || !qmp_) return;
    nlohmann::json batch = std::move(input_.front());
    input_.pop_front();
    // Taken at the send, not at the answer, so the gap between batches does not depend on how fast
    // QEMU replies.
    lastInputMs_ = EventLoop::nowMs();
    qmp_->send("input-send-event", {{"events", batch}}, [](const QmpAnswer& a) {
        if (!a.ok) fprintf(stderr, "tarn-pc: QEMU refused an input event: %s\n", a.error.c_str());
    });
    if (!input_.empty())
        inputTimer_ = loop_.addTimer(kInputGapMs, [this] {
            inputTimer_ = 0;
            sendInput();
        });
}

// Replaces the cached table with the rows of a "ps" answer and tells whether it differs. The row
// "1f shell blocked -" becomes thread 0x1f, name "shell", state "receiving" and an empty exit
// status. It is const because processes() is, and changes only the cache.
bool PcMachineLink::takeProcesses(const TestConsoleAnswer& answer) const {
    std::vector<ProcessView> list;
    for (const std::string& line : answer.lines) {
        std::istringstream in(line);
        std::string tid, name, state, status;
        // Rows with fewer than three fields are skipped.
        if (!(in >> tid >> name >> state)) continue;
        char* stop = nullptr;
        const unsigned long thread = strtoul(tid.c_str(), &stop, 16);
        if (*stop != 0) continue;  // the heading
        // Takes the rest of the row, so an exit status may contain spaces.
        std::getline(in >> std::ws, status);
        // A blocked PC program waits in a receive, as "receiving" says on
        // the hosted machine.
        if (state == "blocked") state = "receiving";
        list.push_back(ProcessView{static_cast<uint32_t>(thread), name, "", THREAD_NONE, state,
                                   status == "-" ? std::string() : status});
    }
    processesMs_ = EventLoop::nowMs();
    auto same = [](const ProcessView& a, const ProcessView& b) {
        return a.thread == b.thread && a.name == b.name && a.state == b.state && a.exitStatus == b.exitStatus;
    };
    // Compares lengths as well as rows, and in order, so the same programs in another order count
    // as a change.
    const bool changed = !std::equal(list.begin(), list.end(), processes_.begin(), processes_.end(), same);
    processes_ = std::move(list);
    return changed;
}

std::vector<ProcessView> PcMachineLink::processes() const {
    if (com2_ && EventLoop::nowMs() - processesMs_ > kFreshProcessesMs) {
        // Waits for the answer, unlike the poll. If it fails, the last known table is returned.
        const TestConsoleAnswer a = com2_->askNow("ps");
        if (a.ok) takeProcesses(a);
    }
    return processes_;
}

void PcMachineLink::pollProcesses() {
    pollTimer_ = loop_.addTimer(kProcessPollMs, [this] { pollProcesses(); });
    // One "ps" at a time: a slow answer must not let requests pile up on COM2. With no observers
    // there is nobody to tell.
    if (polling_ || !com2_ || observers_.empty()) return;
    polling_ = true;
    com2_->ask("ps", [this](const TestConsoleAnswer& a) {
        polling_ = false;
        if (a.ok && takeProcesses(a)) notifyProcesses();
    });
}

void PcMachineLink::notifyProcesses() {
    for (KernelObserver* o : observers_) o->processesChanged();
}

int PcMachineLink::startProgram(const std::string& path, uint32_t* thread) {
    const TestConsoleAnswer a = com2_->askNow("start " + path);
    if (!a.ok) {
        // "error: CODE" with the launcher's result code.
        char* stop = nullptr;
        const long code = strtol(a.error.c_str(), &stop, 10);
        // An error made up of a number alone is passed on: "7" returns 7. Other text, or none,
        // returns 2.
        return !a.error.empty() && *stop == 0 ? static_cast<int>(code) : 2;
    }
    for (const std::string& line : a.lines)
        if (line.rfind("started ", 0) == 0 && thread != nullptr)
            *thread = static_cast<uint32_t>(strtoul(line.c_str() + 8, nullptr, 16));
    processesMs_ = 0;
    pollProcesses();
    return 0;
}

bool PcMachineLink::endProgram(uint32_t thread) {
    const bool ended = com2_->askNow("kill " + hex(thread)).ok;
    // Marks the cached table as stale, whether or not the kill worked, so the next processes()
    // call asks the PC.
    processesMs_ = 0;
    return ended;
}

bool PcMachineLink::resetSystem(std::string& error) {
    // The answer only says that QEMU took the command. The state kept here is cleared when its
    // RESET event arrives, in rebooted().
    const QmpAnswer a = qmp_->call("system_reset", nlohmann::json::object(), kQmpMs);
    if (!a.ok) error = "QEMU's system_reset failed: " + a.error;
    return a.ok;
}

int PcMachineLink::sendMessage(uint32_t to, const MessageInfo& m) {
    // The thread goes out in hexadecimal, the code and arguments in decimal: thread 0x1f with code
    // 7 and arguments 1, 2, 3 is "send 1f 7 1 2 3".
    const TestConsoleAnswer a = com2_->askNow("send " + hex(to) + " " + std::to_string(m.code) + " " +
                                              std::to_string(m.arg1) + " " + std::to_string(m.arg2) + " " +
                                              std::to_string(m.arg3));
    if (a.ok) return 0;
    // 2 tells the caller that the mailbox was full; other failures give 1.
    return a.error == "mailbox full" ? 2 : 1;
}

bool PcMachineLink::startTrace(std::string& error) {
    const TestConsoleAnswer a = com2_->askNow("trace start");
    if (!a.ok) error = "the PC's trace did not start: " + a.error;
    // A refused start leaves the flag as it was, since a trace begun earlier may still be running.
    traceRunning_ = traceRunning_ || a.ok;
    return a.ok;
}

bool PcMachineLink::stopTrace(TraceLog& log, std::string& error) {
    const TestConsoleAnswer a = com2_->askNow("trace stop", kTraceAnswerMs);
    // Asked to stop, the kernel records no more, whatever came back.
    traceRunning_ = false;
    if (!a.ok) {
        error = a.error == "no trace running" ? "no trace runs on the PC (none was started, or the PC was reset since)"
                                              : "the PC's trace: " + a.error;
        return false;
    }
    TraceLineReader reader;
    for (const std::string& line : a.lines) reader.take(line);
    // The lines coming back is not enough: finish() decides whether they make a usable trace.
    return reader.finish(log, error);
}

std::string PcMachineLink::pciText() const {
    // As the PC's configuration space holds it: QEMU's own account.
    const QmpAnswer a = qmp_->call("query-pci", nlohmann::json::object(), kQmpMs);
    if (!a.ok) return "cannot ask QEMU: " + a.error + "\n";
    std::string text;
    for (const nlohmann::json& bus : a.value) {
        for (const nlohmann::json& d : bus.value("devices", nlohmann::json::array())) {
            // Stays 0 for a device without a region 0.
            uint32_t bar0 = 0;
            for (const nlohmann::json& r : d.value("regions", nlohmann::json::array()))
                if (r.value("bar", -1) == 0)
                    bar0 = r.value("address", 0u) | (r.value("type", std::string()) == "io" ? 1u : 0u);
            char line[160];
            snprintf(line, sizeof line, "%02x:%02x.%d %04x:%04x class %04x bar0 %08x irq %02x", bus.value("bus", 0),
                     d.value("slot", 0), d.value("function", 0), d["id"].value("vendor", 0u),
                     d["id"].value("device", 0u), d.value("class_info", nlohmann::json::object()).value("class", 0u),
                     bar0, d.value("irq", 0u));
            text += line;
            // The id is optional and may be empty; leaving it out then avoids a trailing space.
            if (d.contains("qdev_id") && !d["qdev_id"].get<std::string>().empty())
                text += " " + d["qdev_id"].get<std::string>();
            text += "\n";
        }
    }
    return text.empty() ? "no PCI devices\n" : text;
}

}  // namespace tarn
