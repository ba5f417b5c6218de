/*
 * Tests how corpus text and files are loaded. ParseCorpus turns lines of "word frequency" with an
 * optional tag into a CorpusLoad, which holds the words in order or else an error, plus a count of
 * words left out and the line of the first one. LoadCorpusFile reads a file under a byte limit and
 * puts the path in front of any error. Table-driven suites feed good texts, bad texts and files of
 * chosen sizes, and Flatten reduces each load to plain pairs so whole vectors can be compared.
 */
#include "service/corpus.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using Words = std::vector<std::pair<std::string, std::uint64_t>>;

// Keeps the entries in load order, so comparing against an expected vector also checks order and
// that duplicates stay.
Words Flatten(const CorpusLoad& load) {
    Words words;
    for (const CorpusWord& entry : load.words) {
        words.emplace_back(entry.word, entry.frequency);
    }
    return words;
}

// One text that must parse, with the word and frequency pairs it must give, in order.
struct GoodCorpusCase {
    const char* name;
    std::string text;
    Words expected;
};

class ParseCorpusGoodTest : public testing::TestWithParam<GoodCorpusCase> {};

// A good case must give both an empty error and exactly the expected pairs.
TEST_P(ParseCorpusGoodTest, readsEveryWord) {
    const GoodCorpusCase& c = GetParam();
    const CorpusLoad load = ParseCorpus(c.text);
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(Flatten(load), c.expected);
}

// 18446744073709551615 is the largest std::uint64_t, so the frequency takes the full 64-bit range.
// The byte order mark case shows the three UTF-8 BOM bytes are dropped before the first word.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCorpusGoodTest,
    testing::Values(
        GoodCorpusCase{"twoColumns", "手机 30\n电脑 20\n", {{"手机", 30}, {"电脑", 20}}},
        GoodCorpusCase{"jiebaTagColumnIgnored", "手机 30 n\nC++ 3 nz\n", {{"手机", 30}, {"C++", 3}}},
        GoodCorpusCase{"tabsAndRunsOfBlanks", "手机\t30\t n\n  电脑   20  \n", {{"手机", 30}, {"电脑", 20}}},
        GoodCorpusCase{"crlfLineEnds", "手机 30\r\n电脑 20\r\n", {{"手机", 30}, {"电脑", 20}}},
        GoodCorpusCase{"lastLineWithoutBreak", "手机 30\n电脑 20", {{"手机", 30}, {"电脑", 20}}},
        GoodCorpusCase{"blankLinesSkipped", "\n手机 30\n\n \t\n电脑 20\n\n", {{"手机", 30}, {"电脑", 20}}},
        GoodCorpusCase{"byteOrderMarkSkipped", "\xEF\xBB\xBF手机 30\n", {{"手机", 30}}},
        GoodCorpusCase{
            "zeroAndLargeFrequency", "a 0\nb 18446744073709551615\n", {{"a", 0}, {"b", 18446744073709551615ULL}}},
        GoodCorpusCase{"duplicatesKeptForTheIndex", "手机 30\n手机 50\n", {{"手机", 30}, {"手机", 50}}}),
    test::CaseName());

// error is the whole expected message, including its "line N: " prefix.
struct BadCorpusCase {
    const char* name;
    std::string text;
    std::string error;
};

class ParseCorpusBadTest : public testing::TestWithParam<BadCorpusCase> {};

// A failing parse must also leave words empty, so a caller never gets a partial list.
TEST_P(ParseCorpusBadTest, failsNamingTheLine) {
    const BadCorpusCase& c = GetParam();
    const CorpusLoad load = ParseCorpus(c.text);
    EXPECT_EQ(load.error, c.error);
    EXPECT_TRUE(load.words.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCorpusBadTest,
    testing::Values(
        BadCorpusCase{"wordWithoutFrequency", "手机 30\n电脑\n",
                      "line 2: expected \"word frequency\" with an optional tag"},
        BadCorpusCase{"fourColumns", "手机 30 n x\n", "line 1: expected \"word frequency\" with an optional tag"},
        BadCorpusCase{"frequencyNotANumber", "\n手机 many\n", "line 2: the frequency is not a decimal number"},
        BadCorpusCase{"negativeFrequency", "手机 -3\n", "line 1: the frequency is not a decimal number"},
        BadCorpusCase{"frequencyWithTrailingLetters", "手机 3x\n", "line 1: the frequency is not a decimal number"},
        BadCorpusCase{"frequencyOverflow", "手机 18446744073709551616\n",
                      "line 1: the frequency is not a decimal number"},
        BadCorpusCase{"gbkWordIsNotUtf8", "\xCA\xD6\xBB\xFA 30\n", "line 1: the word is not valid UTF-8 text"},
        BadCorpusCase{"cutUtf8Sequence", "\xE6\x89 30\n", "line 1: the word is not valid UTF-8 text"},
        BadCorpusCase{"controlCharacterInWord", "a\x01b 30\n", "line 1: the word is not valid UTF-8 text"},
        BadCorpusCase{"emptyText", "", "no words"}, BadCorpusCase{"onlyBlankLines", "\n \r\n\t\n", "no words"}),
    test::CaseName());

TEST(ParseCorpusGbkTest, wordsThatGbkCannotHoldAreLeftOutAndCounted) {
    // Hangul, a character beyond the Basic Multilingual Plane (valid UTF-8 of four bytes), an emoji.
    const CorpusLoad load = ParseCorpus("手机 30\n한국 5\n\xF0\xA0\x80\x80字 7\n电脑 20\n手机😀 1\nC++ 3\n");
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(Flatten(load), (Words{{"手机", 30}, {"电脑", 20}, {"C++", 3}}));
    EXPECT_EQ(load.leftOut, 3U);
    EXPECT_EQ(load.firstLeftOutLine, 2U);

    // With nothing left out both counters are 0, so a firstLeftOutLine of 0 means none.
    const CorpusLoad clean = ParseCorpus("手机 30\n");
    EXPECT_EQ(clean.leftOut, 0U);
    EXPECT_EQ(clean.firstLeftOutLine, 0U);

    // When every word is left out the load fails with its own message, not "no words".
    EXPECT_EQ(ParseCorpus("한국 5\n").error, "no words that GBK can hold");
    // A malformed line still fails the load, whatever its word.
    EXPECT_EQ(ParseCorpus("한국 x\n").error, "line 1: the frequency is not a decimal number");
}

// A parse error comes back as path + ": " + the parser's message. A file that cannot be opened
// gives "cannot open: " followed by the system's reason.
TEST(LoadCorpusFileTest, readsAFileAndNamesItInErrors) {
    const test::TempDir dir;
    test::WriteFileBytes(dir / "good.txt", "手机 30 n\n电脑 20 n\n");
    const CorpusLoad good = LoadCorpusFile((dir / "good.txt").string());
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(Flatten(good), (Words{{"手机", 30}, {"电脑", 20}}));

    test::WriteFileBytes(dir / "bad.txt", "手机 30\n电脑 x\n");
    const std::string bad = (dir / "bad.txt").string();
    EXPECT_EQ(LoadCorpusFile(bad).error, bad + ": line 2: the frequency is not a decimal number");

    const std::string missing = (dir / "missing.txt").string();
    EXPECT_EQ(LoadCorpusFile(missing).error, missing + ": cannot open: No such file or directory");
}

// A name in any script opens, whatever the system's narrow code page (on Windows, through the wide API).
TEST(LoadCorpusFileTest, opensANameInAnyScript) {
    const test::TempDir dir;
    // The name mixes Chinese, Cyrillic and a Latin accent, so it cannot fit in most single narrow
    // code pages.
    const std::filesystem::path path = dir.Path() / std::filesystem::path(u8"语料 корпус ü.txt");
    test::WriteFileBytes(path, "手机 30 n\n");
    const std::u8string name = path.u8string();

    // The u8string's bytes are copied unchanged, so LoadCorpusFile receives the name as UTF-8.
    const CorpusLoad load = LoadCorpusFile(std::string(name.begin(), name.end()));

    EXPECT_EQ(load.error, "");
    EXPECT_EQ(Flatten(load), (Words{{"手机", 30}}));
}

// Files over the limit, of every kind, are refused while they are read, before they are held whole; one of
// exactly the limit loads. A small limit stands for the real one of 1 GiB.
struct CorpusSizeCase {
    const char* name;
    // Builds the file for the given limit and returns its path; refused says whether loading it
    // must fail.
    std::string (*make)(const test::TempDir& dir, std::size_t limit); // the path to load
    bool refused;

    // Lets gtest print a case by its name rather than by its bytes.
    friend void PrintTo(const CorpusSizeCase& c, std::ostream* out) { *out << c.name; }
};

constexpr std::size_t kTestLimit = 100'000;

// A regular file of size bytes: "手机 1" lines, the last one padded with spaces to the size.
std::string CorpusOfSize(const test::TempDir& dir, std::size_t size) {
    std::string text;
    // Each "手机 1\n" is 9 bytes. The loop stops while 12 to 20 bytes are still missing, so the
    // padding below is never negative.
    while (text.size() + 20 < size) {
        text += "手机 1\n";
    }
    // The padding follows a newline, so it forms a blank line that the parser skips, and it brings
    // the file to exactly size bytes.
    text.append(size - text.size() - 1, ' ');
    text += '\n';
    test::WriteFileBytes(dir / "corpus.txt", text);
    return (dir / "corpus.txt").string();
}

// A sparse file of size bytes, nothing of which is on the disk.
std::string SparseFile(const test::TempDir& dir, std::size_t size) {
    std::string path = (dir / "sparse.txt").string();
    test::WriteFileBytes(path, "");
    // Growing an empty file with resize_file gives it the full size, and it reads back as zero
    // bytes.
    std::filesystem::resize_file(path, size);
    return path;
}

class LoadCorpusSizeTest : public testing::TestWithParam<CorpusSizeCase> {};

TEST_P(LoadCorpusSizeTest, refusesWhatIsLargerThanTheLimitWhileReading) {
    const test::TempDir dir;
    const std::string path = GetParam().make(dir, kTestLimit);

    const CorpusLoad load = LoadCorpusFile(path, kTestLimit);

    // A refused load names the limit in bytes and yields no words; one within the limit must load
    // at least one.
    if (GetParam().refused) {
        EXPECT_EQ(load.error, path + ": larger than 100000 bytes");
        EXPECT_TRUE(load.words.empty());
    } else {
        EXPECT_EQ(load.error, "");
        EXPECT_FALSE(load.words.empty());
    }
}

// The cases bracket the limit: one byte over, as a sparse file and as real text, and exactly the
// limit, which must load.
std::vector<CorpusSizeCase> SizeCases() {
    std::vector<CorpusSizeCase> cases{
        CorpusSizeCase{"sparseFileOneByteOver",
                       [](const test::TempDir& dir, std::size_t limit) { return SparseFile(dir, limit + 1); }, true},
        CorpusSizeCase{"corpusOneByteOver",
                       [](const test::TempDir& dir, std::size_t limit) { return CorpusOfSize(dir, limit + 1); }, true},
        CorpusSizeCase{"corpusOfTheLimit",
                       [](const test::TempDir& dir, std::size_t limit) { return CorpusOfSize(dir, limit); }, false},
    };
#ifndef _WIN32
    // Windows has no endless device to name.
    cases.push_back(CorpusSizeCase{"endlessDevice",
                                   [](const test::TempDir&, std::size_t) { return std::string("/dev/zero"); }, true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoadCorpusSizeTest, testing::ValuesIn(SizeCases()), test::CaseName());

TEST(CorpusLimitTest, theRealLimitIsNamedInGiB) {
    // 1 << 30 is 1073741824 bytes. For the real limit the message reads "1 GiB" instead of a byte
    // count, and a sparse file avoids writing that much.
    EXPECT_EQ(kMaxCorpusBytes, std::size_t{1} << 30U);
    const test::TempDir dir;
    const std::string path = SparseFile(dir, kMaxCorpusBytes + 1);
    EXPECT_EQ(LoadCorpusFile(path).error, path + ": larger than 1 GiB");
}

// The bundled text must parse cleanly, with at least 250 words, none left out, no word twice and
// every frequency above zero.
TEST(BundledCorpusTest, holdsAFewHundredDistinctWords) {
    const CorpusLoad load = ParseCorpus(BundledCorpusText());
    ASSERT_EQ(load.error, "");
    EXPECT_GE(load.words.size(), 250U);
    EXPECT_EQ(load.leftOut, 0U);
    std::set<std::string> distinct;
    for (const CorpusWord& entry : load.words) {
        EXPECT_TRUE(distinct.insert(entry.word).second) << entry.word << " is listed twice";
        EXPECT_GT(entry.frequency, 0U) << entry.word;
    }
}

} // namespace
} // namespace morvane
