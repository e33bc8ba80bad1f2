// The kernel's trace buffer (bounded, silent while stopped) and the trace's
// JSON as viewers read it: names that survive any bytes, a track per
// program, arrows that join the right tracks, and slices that never overlap
// in part.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <vector>

#include "machine/kernel/kernel_trace.h"
#include "machine/trace/trace_json.h"
#include "tests/machine/trace_check.h"

namespace {

using tarn::TraceEvent;
using tarn::TraceKind;
using tarn::TraceLog;

TraceEvent event(TraceKind kind, uint64_t ns, uint32_t thread, uint32_t peer, uint32_t code = 0,
                 std::string text = "") {
    TraceEvent e;
    e.kind = kind;
    e.timeNs = ns;
    e.thread = thread;
    e.peer = peer;
    e.code = code;
    e.text = std::move(text);
    return e;
}

// Typing a command at the shell: the key's interrupt, the key to the shell,
// the start, the program's window and its end.
TraceLog typedLaunch(bool withStart) {
    TraceLog log;
    log.programs = {{1, "MONITOR.BIN"}, {2, "keyboard_server"}, {3, "shell_server"}};
    log.events.push_back(event(TraceKind::Interrupt, 1000, 2, 1));
    log.events.push_back(event(TraceKind::Message, 2000, 2, 3, 0x202));
    if (withStart) log.events.push_back(event(TraceKind::ProgramStart, 3000, 5, 3, 0, "tape_demo"));
    log.events.push_back(event(TraceKind::Present, 4000, 5, 7));
    log.events.push_back(event(TraceKind::ProgramEnd, 5000, 5, 0, 0, "0"));
    log.dropped = 3;
    return log;
}

TEST(KernelTraceTest, KeepsTheFirstEventsCountsTheRestAndRecordsNothingWhileStopped) {
    using Delivery = tarn::core::Mailbox::Delivery;
    tarn::KernelTrace trace;
    trace.presented(1, 1);
    TraceLog log;
    EXPECT_FALSE(trace.stop(log));
    trace.start({{3, "shell_server"}});
    EXPECT_EQ(trace.delivered(Delivery::Full, 2, 3, 9), Delivery::Full);  // refused: not a message that went
    EXPECT_EQ(trace.delivered(Delivery::HandedOver, 2, 3, 9), Delivery::HandedOver);
    trace.programStarted(5, 3, "tape_demo");
    for (size_t i = 0; i < tarn::KernelTrace::kMaxEvents + 3; ++i) trace.presented(5, 1);
    ASSERT_TRUE(trace.stop(log));
    EXPECT_FALSE(trace.running());
    ASSERT_EQ(log.events.size(), tarn::KernelTrace::kMaxEvents);
    EXPECT_EQ(log.dropped, 5u);
    EXPECT_EQ(log.programs.at(0).name, "shell_server");
    EXPECT_EQ(log.events[0].kind, TraceKind::Message);
    EXPECT_EQ(log.events[1].text, "tape_demo");
    for (size_t i = 1; i < log.events.size(); ++i) ASSERT_GE(log.events[i].timeNs, log.events[i - 1].timeNs);
    // A new trace starts empty.
    trace.start({});
    trace.presented(5, 1);
    ASSERT_TRUE(trace.stop(log));
    EXPECT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.dropped, 0u);
}

TEST(TraceJsonTest, ATypedLaunchShowsAsTracksAndArrows) {
    const std::string text = tarn::traceJson(typedLaunch(true));
    EXPECT_EQ(tarntest::typedLaunchProblem(text, "tape_demo"), "");
    const auto tracks = tarntest::traceTracks(text);
    EXPECT_EQ(tracks.at(0), "kernel");
    EXPECT_EQ(tracks.at(3), "shell_server[3]");
    EXPECT_EQ(tracks.at(5), "tape_demo[5]");
    const nlohmann::json doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["otherData"]["dropped"], 3);
    // The interrupt leaves the kernel's track for the keyboard server's;
    // the end and the present sit on the program's own track.
    std::map<std::string, uint64_t> where;
    for (const auto& e : doc["traceEvents"])
        if (e["ph"] == "s" || e["ph"] == "X") where[e["ph"].get<std::string>() + e["name"].get<std::string>()] = e["tid"];
    EXPECT_EQ(where.at("sinterrupt"), 0u);
    EXPECT_EQ(where.at("Xend 0"), 5u);
    EXPECT_EQ(where.at("Xpresent window 7"), 5u);
    EXPECT_EQ(where.at("Xsend 0x202"), 2u);
    EXPECT_EQ(where.at("Xreceive 0x202"), 3u);

    EXPECT_NE(tarntest::typedLaunchProblem(tarn::traceJson(typedLaunch(false)), "tape_demo"), "");
    EXPECT_NE(tarntest::typedLaunchProblem("{\"traceEvents\":", "tape_demo"), "");
}

TEST(TraceJsonTest, NamesFromProgramsCannotBreakTheDocument) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"say \"hi\"\\now", "say \"hi\"\\now"},
        {"line\nbreak\ttab\x01", "line\nbreak\ttab\x01"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        // Bytes that are no UTF-8: a lone lead byte, a cut sequence, an
        // overlong form, a surrogate.
        {"a\xC3(b", "a\xEF\xBF\xBD(b"},
        {"end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        TraceLog log;
        log.events.push_back(event(TraceKind::ProgramStart, 10, 9, 0xFFFFFFFF, 0, c.name));
        log.events.push_back(event(TraceKind::ProgramEnd, 20, 9, 0, 0, c.name));
        const std::string text = tarn::traceJson(log);
        const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << text;
        EXPECT_EQ(tarntest::traceTracks(text).at(9), c.shown + "[9]");
        // A program the kernel started: the start is on the kernel's track.
        size_t onKernel = 0;
        for (const auto& e : doc["traceEvents"])
            onKernel += e["ph"] == "X" && e["name"] == "start " + c.shown && e["tid"] == 0u ? 1 : 0;
        EXPECT_EQ(onKernel, 1u);
    }
}

TEST(TraceJsonTest, SlicesOnATrackNestOrFollowEachOther) {
    TraceLog log;
    log.programs = {{1, "a"}, {2, "b"}};
    for (uint64_t ns : {0, 5, 5, 6, 100000, 100001, 100001}) log.events.push_back(event(TraceKind::Message, ns, 1, 2, 1));
    const nlohmann::json doc = nlohmann::json::parse(tarn::traceJson(log));
    std::map<uint64_t, std::vector<std::pair<double, double>>> slices;
    for (const auto& e : doc["traceEvents"])
        if (e["ph"] == "X") slices[e["tid"]].push_back({e["ts"], e["dur"]});
    for (const auto& [tid, list] : slices) {
        ASSERT_EQ(list.size(), 7u);
        for (size_t i = 1; i < list.size(); ++i) {
            const auto& [ts, dur] = list[i - 1];
            const bool same = list[i] == list[i - 1];
            EXPECT_TRUE(same || list[i].first >= ts + dur - 1e-9) << tid << " slice " << i;
            EXPECT_GT(dur, 0);
            EXPECT_LE(dur, 20.0);
        }
    }
}

}  // namespace
