/*
 * Runs tables of paths and names through the path splitter, the name matcher and the
 * best-candidate picker, comparing each answer with a fixed one. Paths go through a small helper
 * that turns the C-style result, a part count or a negative number, into a vector of strings, so
 * accepted and refused paths compare the same way. Name checks build up from single names, through
 * a running choice among candidates, to whole part lists.
 */
#include "kernel_core/program_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::core {
namespace {

// maxParts must stay at or below 16, the size of the local array. Any negative count becomes the
// single string "<refused>", which keeps a refusal distinct from an empty list.
std::vector<std::string> split(const std::string& path, int maxParts = 16) {
    PathPart parts[16];
    const int n = splitProgramPath(path.data(), path.size(), parts, maxParts);
    if (n < 0) return {"<refused>"};
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(parts[i].text, parts[i].length);
    return out;
}

TEST(ProgramPathTest, SplitsAbsolutePathsAndRefusesWaysOut) {
    const std::vector<std::string> refused{"<refused>"};
    struct Case {
        std::string path;
        std::vector<std::string> want;
    };
    // The length limit counts the leading slash: 1 + 511 bytes is 512 and passes, 1 + 512 is
    // refused. The explicit length 8 keeps the NUL inside the string; without it the path would
    // end at "/AP" and be accepted.
    const Case cases[] = {
        {"/APPS/shell.bin", {"APPS", "shell.bin"}},
        {"//APPS///./x/", {"APPS", "x"}},  // empty and "." parts are skipped
        {"/a/./b", {"a", "b"}},
        {"/...", {"..."}},
        {"/.x", {".x"}},
        {"/APPS/../SERVERS/x", refused},
        {"/..", refused},
        {"/APPS/..", refused},
        {"APPS/x", refused},  // not absolute
        {"", refused},
        {"/", refused},  // no part
        {"/./", refused},
        {std::string("/AP\0PS/x", 8), refused},
        {"/" + std::string(511, 'a'), {std::string(511, 'a')}},
        {"/" + std::string(512, 'a'), refused},  // over 512 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.path), c.want) << c.path;
    EXPECT_EQ(split("/a/b/c", 2), refused);  // more parts than room
    EXPECT_EQ(split("/a/b", 2), (std::vector<std::string>{"a", "b"}));
}

TEST(ProgramPathTest, NamesMatchWithoutCaseAndAnExactOneWins) {
    struct Case {
        const char* want;
        const char* have;
        NameMatch match;
    };
    // '[' and '{' differ by 0x20, just as 'A' and 'a' do, and so do the last bytes 0xA9 and 0x89
    // of the final pair. Folding by flipping that bit without a letter check would match them
    // wrongly.
    const Case cases[] = {
        {"shell.bin", "shell.bin", NameMatch::Exact},  {"SHELL.BIN", "shell.bin", NameMatch::NoCase},
        {"Shell.Bin", "sHELL.bIN", NameMatch::NoCase}, {"shell.bin", "shell.bi", NameMatch::None},
        {"shell", "shell.bin", NameMatch::None},       {"a[", "A{", NameMatch::None},  // only ASCII letters fold
        {"\xc3\xa9", "\xc3\x89", NameMatch::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchName(c.want, strlen(c.want), c.have, strlen(c.have)), c.match) << c.want << " " << c.have;

    // Candidates in folder order: the exact one wins wherever it comes.
    BestName best;
    // offer() answers whether the candidate became the new best, so None must neither win nor
    // count as found.
    EXPECT_TRUE(best.offer(NameMatch::None) == false && !best.found());
    EXPECT_TRUE(best.offer(NameMatch::NoCase));
    EXPECT_FALSE(best.offer(NameMatch::NoCase));  // the first case-blind one stays
    EXPECT_TRUE(best.offer(NameMatch::Exact));
    EXPECT_FALSE(best.offer(NameMatch::NoCase));
    EXPECT_TRUE(best.exact());

    const PathPart want[] = {{"APPS", 4}, {"Shell", 5}}, have[] = {{"apps", 4}, {"Shell", 5}},
                   exact[] = {{"APPS", 4}, {"Shell", 5}};
    // One part that differs in case lowers the whole list to NoCase, even though "Shell" matches
    // exactly.
    EXPECT_EQ(matchParts(want, 2, have, 2), NameMatch::NoCase);
    EXPECT_EQ(matchParts(want, 2, exact, 2), NameMatch::Exact);
    EXPECT_EQ(matchParts(want, 2, have, 1), NameMatch::None);
}

}  // namespace
}  // namespace tarn::core
