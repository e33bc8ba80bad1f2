// tarn-pc's reader of the PC kernel's trace lines: every kind of line read
// into the TraceLog, and lines a broken or hostile guest could send left out
// and counted as lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/qemu_pc/trace_lines.h"

namespace {

using tarn::TraceKind;
using tarn::TraceLineReader;

TEST(TraceLines, EveryKindOfLineReadsIntoTheLog) {
    TraceLineReader reader;
    for (const char* line : {"live 1 MONITOR.BIN", "live 3 shell_server", "msg 1500 2 3 514", "irq 1700 2 1",
                             "start 2000 3 9 tape_demo", "start 2100 a - init", "present 3000 9 4",
                             "end 4000 9 page fault at 0x00000000", "end 4100 a 0", "trace end 7 2"})
        EXPECT_TRUE(reader.take(line)) << line;
    tarn::TraceLog log;
    std::string error;
    ASSERT_TRUE(reader.finish(log, error)) << error;
    ASSERT_EQ(log.programs.size(), 2u);
    EXPECT_EQ(log.programs[1].thread, 3u);
    EXPECT_EQ(log.programs[1].name, "shell_server");
    EXPECT_EQ(log.dropped, 2u);
    ASSERT_EQ(log.events.size(), 7u);
    const tarn::TraceEvent& m = log.events[0];
    EXPECT_EQ(m.kind, TraceKind::Message);
    EXPECT_EQ(m.timeNs, 1500u);
    EXPECT_EQ(m.thread, 2u);
    EXPECT_EQ(m.peer, 3u);
    EXPECT_EQ(m.code, 514u);
    EXPECT_EQ(log.events[1].kind, TraceKind::Interrupt);
    EXPECT_EQ(log.events[1].peer, 1u);  // the line
    EXPECT_EQ(log.events[2].kind, TraceKind::ProgramStart);
    EXPECT_EQ(log.events[2].peer, 9u);
    EXPECT_EQ(log.events[2].text, "tape_demo");
    EXPECT_EQ(log.events[3].peer, 0xFFFFFFFFu);  // no parent
    EXPECT_EQ(log.events[3].thread, 0xAu);
    EXPECT_EQ(log.events[4].kind, TraceKind::Present);
    EXPECT_EQ(log.events[4].peer, 4u);
    EXPECT_EQ(log.events[5].kind, TraceKind::ProgramEnd);
    EXPECT_EQ(log.events[5].text, "page fault at 0x00000000");
    EXPECT_EQ(log.events[6].text, "0");
}

TEST(TraceLines, BadLinesAreLeftOutAndCountedAsLost) {
    const std::vector<std::string> bad = {
        "",
        "msg",
        "msg 10 2 3",                        // no code
        "msg 10 2 3 4 5",                    // one word too many
        "msg 10 2 3 4 ",                     // a blank at the end
        "msg  10 2 3 4",                     // two blanks
        "msg -10 2 3 4",                     // a sign
        "msg 10 2 3 4294967296",             // the code past 32 bits
        "msg 10 100000000 3 4",              // a thread past 32 bits
        "msg 18446744073709551616 2 3 4",    // the time past 64 bits
        "msg 10 2 3 0x4",                    // the code in hex
        "msg 10 2G 3 4",                     // not a hex digit
        "msg 10 2 3 4\r",                    // a stray byte
        "irq 10 2",                          // no line
        "present 10 2 x",                    // not a number
        "start 10 3 9",                      // no name
        "start 10 3 9 ",                     // an empty name
        "start 10 3 -1 x",                   // a parent that is neither a thread nor "-"
        "start 10 3 9 tab\there",            // a control byte in the name
        "start 10 3 9 " + std::string(65, 'n'),  // a name too long
        "end 10 9",                          // no status
        "wat 10 2 3 4",
        "live 3",
        "live x shell",
        "trace end 3",
        "trace stop 3 0",
    };
    TraceLineReader reader;
    EXPECT_TRUE(reader.take("msg 5 2 3 4"));
    for (const std::string& line : bad) EXPECT_FALSE(reader.take(line)) << "'" << line << "'";
    EXPECT_TRUE(reader.take("start 10 3 9 " + std::string(64, 'n')));  // the longest name
    // The kernel counted three events and dropped one: one of them did not
    // come as a good line.
    ASSERT_TRUE(reader.take("trace end 3 1"));
    EXPECT_FALSE(reader.take("msg 6 2 3 4"));  // nothing after the end line
    tarn::TraceLog log;
    std::string error;
    ASSERT_TRUE(reader.finish(log, error)) << error;
    EXPECT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.dropped, 2u);
}

TEST(TraceLines, ATraceWithoutItsEndLineOrWithTooManyEventsIsRefused) {
    std::string error;
    tarn::TraceLog log;
    TraceLineReader cut;
    cut.take("msg 5 2 3 4");
    EXPECT_FALSE(cut.finish(log, error));
    EXPECT_NE(error.find("without its end line"), std::string::npos) << error;

    TraceLineReader more;
    more.take("msg 5 2 3 4");
    more.take("msg 6 2 3 4");
    more.take("trace end 1 0");
    EXPECT_FALSE(more.finish(log, error));
    EXPECT_NE(error.find("more events"), std::string::npos) << error;
}

}  // namespace
