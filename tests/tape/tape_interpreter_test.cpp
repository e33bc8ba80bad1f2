#include "tape/tape_interpreter.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "tape/stored_programs.h"
#include "tape/tape_demo.h"

namespace {

// The program in a heap block of exactly its size, so that a read past its
// terminator or before its start is caught by the address sanitizer.
class ExactText {
public:
    explicit ExactText(const std::string& text) : bytes_(new char[text.size() + 1]) {
        memcpy(bytes_.get(), text.c_str(), text.size() + 1);
    }
    const char* get() const { return bytes_.get(); }

private:
    std::unique_ptr<char[]> bytes_;
};

std::string runCapturing(TapeInterpreter& t, const std::string& program) {
    ExactText text(program);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(t.run(text.get()), 0);
    return ::testing::internal::GetCapturedStdout();
}

void expectCleared(const TapeInterpreter& t) {
    EXPECT_EQ(t.cellIndex(), 0);
    for (int i = 0; i < TapeInterpreter::TAPE_CELLS; ++i) ASSERT_EQ(t.cell(i), 0) << "cell " << i;
}

TEST(TapeInterpreter, StartsWithAClearedTape) {
    TapeInterpreter* t = new TapeInterpreter();
    expectCleared(*t);
    delete t;
}

TEST(TapeInterpreter, InstructionTable) {
    struct Case {
        const char* program;
        int pointer;
        int cells[3];
        const char* output;
    };
    const Case cases[] = {
        {"NNN", 0, {3, 0, 0}, ""},
        {"NNNA", 0, {2, 0, 0}, ""},
        {"MNMNN", 2, {0, 1, 2}, ""},
        {"MMO", 1, {0, 0, 0}, ""},
        {"MNNMO", 1, {0, 2, 0}, ""},
        // Other characters, lower-case letters included, do nothing.
        {"x yz 19!?Bmbq", 0, {0, 0, 0}, ""},
        {"NNNNNNNNNNo", 0, {10, 0, 0}, "\n"},
        // Loops: n with a non-zero cell goes on; a returns to it.
        {"NNN n M NN O A a M", 1, {0, 6, 0}, ""},
        // A loop skipped at its n also skips the character after its a.
        {"n NNN aMN", 0, {1, 0, 0}, ""},
        {"n NNN a MN", 1, {0, 1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TapeInterpreter t;
        EXPECT_EQ(runCapturing(t, c.program), c.output);
        EXPECT_EQ(t.cellIndex(), c.pointer);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.cell(i), c.cells[i]) << "cell " << i;
    }
}

TEST(TapeInterpreter, OutputPrintsTheCellsByte) {
    TapeInterpreter t;
    EXPECT_EQ(runCapturing(t, std::string(65, 'N') + "oNo" + std::string(200, 'N') + "o"), "AB\n");
}

TEST(TapeInterpreter, CellsWrapModulo256) {
    TapeInterpreter t;
    runCapturing(t, "A");
    EXPECT_EQ(t.cell(0), 255);
    runCapturing(t, "N");
    EXPECT_EQ(t.cell(0), 0);
    runCapturing(t, std::string(255, 'N'));
    EXPECT_EQ(t.cell(0), 255);
    runCapturing(t, "NN");
    EXPECT_EQ(t.cell(0), 1);
}

TEST(TapeInterpreter, PointerWrapsAroundTheTapeEnds) {
    TapeInterpreter t;
    runCapturing(t, "ONNN");
    EXPECT_EQ(t.cellIndex(), TapeInterpreter::TAPE_CELLS - 1);
    EXPECT_EQ(t.cell(TapeInterpreter::TAPE_CELLS - 1), 3);
    runCapturing(t, "MN");
    EXPECT_EQ(t.cellIndex(), 0);
    EXPECT_EQ(t.cell(0), 1);
    runCapturing(t, std::string(TapeInterpreter::TAPE_CELLS + 2, 'M'));
    EXPECT_EQ(t.cellIndex(), 2);
}

TEST(TapeInterpreter, JumpForwardOnZeroPassesOverTheCharacterAfterTheA) {
    // n, b, a, c, d continues at d: neither b nor c runs.
    TapeInterpreter t;
    runCapturing(t, "nNaMN");
    EXPECT_EQ(t.cellIndex(), 0);
    EXPECT_EQ(t.cell(0), 1);
    EXPECT_EQ(t.cell(1), 0);
}

TEST(TapeInterpreter, JumpBackReturnsToTheNearestNWhichRunsAgain) {
    // N n A a N N a: the last a passes over the earlier a to the n at 1.
    ExactText text("NnAaNNa");
    TapeInterpreter t;
    t.start(text.get());
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(t.step());
    EXPECT_EQ(t.currentInstruction(), text.get() + 1);
    EXPECT_EQ(t.cell(0), 2);
    // The n runs again and, with the cell not 0, goes on to its next character.
    ASSERT_TRUE(t.step());
    EXPECT_EQ(t.currentInstruction(), text.get() + 2);
    EXPECT_EQ(t.cell(0), 2);
}

TEST(TapeInterpreter, JumpsWithoutAPartnerOrPastTheTextEndTheRun) {
    struct Case {
        const char* program;
        int cell0;
    };
    const Case cases[] = {
        {"n", 0},     {"nNNN", 0},  // no a after the n
        {"na", 0},    {"nNa", 0},   // the a is the last character
        {"naN", 0},                 // the target is the terminator
        {"Na", 1},    {"NaNN", 1},  // no n before the a
        {"NNaNn", 2}, {"a", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TapeInterpreter t;
        EXPECT_EQ(runCapturing(t, c.program), "");
        EXPECT_EQ(t.cell(0), c.cell0);
    }
}

TEST(TapeInterpreter, EmptyProgramChangesNothing) {
    TapeInterpreter t;
    runCapturing(t, "MMNNN");
    EXPECT_EQ(runCapturing(t, ""), "");
    EXPECT_EQ(t.cellIndex(), 2);
    EXPECT_EQ(t.cell(2), 3);
    t.start("");
    EXPECT_FALSE(t.step());
}

TEST(TapeInterpreter, ResetClearsTheTapeAndThePointer) {
    TapeInterpreter t;
    runCapturing(t, "NNNMAAOOOO" + std::string(40, 'M') + "N");
    t.reset();
    expectCleared(t);
}

TEST(StoredPrograms, HaveTheirLengthsAndOnlyTheLanguagesCharacters) {
    const struct {
        const char* text;
        size_t length;
    } programs[] = {{TAPE_GREETING_PROGRAM, 131}, {TAPE_ALPHABET_PROGRAM, 140}};
    for (const auto& p : programs) {
        EXPECT_EQ(strlen(p.text), p.length);
        EXPECT_EQ(strspn(p.text, "NAMOona "), p.length) << p.text;
    }
}

TEST(StoredPrograms, PrintAGreetingAndTheAlphabet) {
    TapeInterpreter t;
    EXPECT_EQ(runCapturing(t, TAPE_GREETING_PROGRAM), "Hello, Tarn!");
    t.reset();
    EXPECT_EQ(runCapturing(t, TAPE_ALPHABET_PROGRAM), "ABCDEFGHIJKLMNOPQRSTUVWXYZ\nzyxwvutsrqponmlkjihgfedcba\n");
}

TEST(TapeDemo, PrintsBothOutputsOneLineBreakApartOnAClearedTape) {
    // The greeting leaves cells and the pointer behind; the alphabet only
    // comes out right on a cleared tape.
    TapeInterpreter t;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runTapeDemo(&t), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Hello, Tarn!\nABCDEFGHIJKLMNOPQRSTUVWXYZ\nzyxwvutsrqponmlkjihgfedcba\n");
}

}  // namespace
