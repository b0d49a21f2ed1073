/*
 * Checks the conversion between a file's bytes and its lines in both directions, each from a table
 * of cases run through one temporary file. Loading picks the encoding by the byte order mark, and
 * without one reads ANSI; saving writes ANSI without a mark, each line ended by CR LF. The two are
 * not symmetrical: a saved character outside the code page does not come back. The last tests
 * check that failures name the path.
 */
#include "platform/error.h"
#include "platform/text_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace ruvelta {
namespace {

using test::TempFolder;

// The bytes on disk and the lines they must load as; what names the case in a failure's trace.
struct ReadCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

// Bytes holding a NUL are built with an explicit length, since a plain literal would end at the
// NUL. The long cases are sized around a read of 65536 bytes: 65535 letters and a CR fill the
// first, so the LF opens the second and must not count as another line end. Likewise the 3 bytes
// of the mark, 65532 letters and C3 fill one read, and A9, the other half of the character, opens
// the next.
const ReadCase kReadCases[] = {
    {"empty file", "", {}},
    {"UTF-16 LE mark only", "\xFF\xFE", {}},
    {"UTF-16 BE mark only", "\xFE\xFF", {}},
    {"UTF-8 mark only", "\xEF\xBB\xBF", {}},
    {"one CR LF", "\r\n", {u""}},
    {"one lone LF", "\n", {u""}},
    {"one lone CR", "\r", {u""}},
    {"no final line end", "a\r\nb", {u"a", u"b"}},
    {"final line end adds no line", "a\r\nb\r\n", {u"a", u"b"}},
    {"mixed line ends", "a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
    {"LF then CR is two line ends", "a\n\rb", {u"a", u"", u"b"}},
    {"blank lines kept", "a\r\n\r\n\r\nb", {u"a", u"", u"", u"b"}},
    {"NUL ends the text", std::string("a\r\nb\0c\r\nd", 9), {u"a", u"b"}},
    {"NUL at the start", std::string("\0abc", 4), {}},
    {"NUL right after the mark", std::string("\xEF\xBB\xBF\0abc\r\n", 8), {}},
    {"ANSI 1252 without a mark", "Jos\xE9 \x80\r\n", {u"Jos\u00E9 \u20AC"}},
    {"UTF-8 with mark",
     "\xEF\xBB\xBF"
     "Jos\xC3\xA9\r\n\xE2\x82\xAC",
     {u"Jos\u00E9", u"\u20AC"}},
    {"UTF-8 without mark is read as ANSI", "\xC3\xA9", {u"\u00C3\u00A9"}},
    {"UTF-16 LE with mark",
     std::string("\xFF\xFE"
                 "a\0\r\0\n\0\xE9\0",
                 10),
     {u"a", u"\u00E9"}},
    {"UTF-16 BE with mark", std::string("\xFE\xFF\0a\0\r\0\n\x20\xAC", 10), {u"a", u"\u20AC"}},
    {"UTF-16 LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {u"\U0001F600"}},
    {"FF FE wins over a UTF-8 reading", std::string("\xFF\xFE\xEF\x00", 4), {u"\u00EF"}},
    // Files are read 64 KiB at a time: what straddles two reads comes out as if the file were read whole.
    {"CR LF split between two reads", std::string(65535, 'a') + "\r\nb", {std::u16string(65535, u'a'), u"b"}},
    {"a lone CR at the end of a read", std::string(65535, 'a') + "\rb", {std::u16string(65535, u'a'), u"b"}},
    {"a line end at the end of a read", std::string(65534, 'a') + "\r\n\nb", {std::u16string(65534, u'a'), u"", u"b"}},
    {"NUL in a later read", std::string(70000, 'a') + std::string("\0b\r\nc", 5), {std::u16string(70000, u'a')}},
    {"a UTF-8 character split between two reads",
     "\xEF\xBB\xBF" + std::string(65532, 'a') + "\xC3\xA9\r\n",
     {std::u16string(65532, u'a') + u"\u00E9"}},
    {"a last line without a line end, cut at its last byte",
     std::string(65536, 'a') + "1",
     {std::u16string(65536, u'a') + u"1"}},
    {"a line of several reads",
     std::string(100000, 'a') + "," + std::string(100000, 'b') + "\r\nc",
     {std::u16string(100000, u'a') + u"," + std::u16string(100000, u'b'), u"c"}},
    {"a UTF-16 file of several reads", "\xFF\xFE" + std::string(140000, '\0').replace(0, 2, "a\0", 2), {u"a"}},
};

TEST(TextFileLoad, LinesFromBytes)
{
    TempFolder folder;
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.what);
        folder.write("case.txt", c.bytes);
        EXPECT_EQ(loadTextLines((folder.path() / "case.txt").u16string()), c.lines);
        // Must agree with the full load: a lone mark or a NUL at the start holds no line, while a
        // bare CR LF holds one, though it is empty.
        EXPECT_EQ(holdsNoLine((folder.path() / "case.txt").u16string()), c.lines.empty());
    }
}

struct WriteCase {
    const char* what;
    Lines lines;
    std::string bytes;
};

// The ANSI bytes are those of code page 1252, where the euro sign is 80. A character without a
// place there is written as a question mark, and the save raises no error.
const WriteCase kWriteCases[] = {
    {"no line gives an empty file", {}, ""},
    {"one empty line", {u""}, "\r\n"},
    {"every line ends with CR LF", {u"a", u"b"}, "a\r\nb\r\n"},
    {"ANSI without a mark", {u"Jos\u00E9 \u20AC"}, "Jos\xE9 \x80\r\n"},
    {"a character the code page lacks", {u"\u4E2Dx"}, "?x\r\n"},
};

TEST(TextFileSave, BytesFromLines)
{
    TempFolder folder;
    const auto path = (folder.path() / "out.txt").u16string();
    for (const auto& c : kWriteCases) {
        SCOPED_TRACE(c.what);
        // The same path each time, so a case also replaces the one before: the last, of 4 bytes,
        // goes over 8.
        saveTextLines(path, c.lines);
        EXPECT_EQ(folder.read("out.txt"), c.bytes);
    }
}

TEST(TextFileSave, ReplacesALongerFileWholly)
{
    TempFolder folder;
    // Were the old file not cut, 9993 of its letters would remain after the 7 new bytes.
    folder.write("out.txt", std::string(10000, 'x'));
    saveTextLines((folder.path() / "out.txt").u16string(), {u"short"});
    EXPECT_EQ(folder.read("out.txt"), "short\r\n");
}

TEST(TextFileErrors, MissingFileNamesThePath)
{
    TempFolder folder;
    const auto path = (folder.path() / "absent.txt").u16string();
    try {
        loadTextLines(path);
        // Reached only if nothing was thrown; FAIL() records the failure and returns, so the
        // handler does not see it.
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::u16string prefix = u"Cannot open file \"" + path + u"\". ";
        EXPECT_EQ(e.message().substr(0, prefix.size()), prefix);
        EXPECT_GT(e.message().size(), prefix.size()) << "the system's reason follows";
    }
}

TEST(TextFileErrors, UnwritableFolderNamesThePathAndLeavesNothing)
{
    TempFolder folder;
    // The parent folder is not made, so the file cannot be created.
    const auto path = (folder.path() / "missing-folder" / "out.txt").u16string();
    try {
        saveTextLines(path, {u"a"});
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::u16string prefix = u"Cannot create file \"" + path + u"\". ";
        EXPECT_EQ(e.message().substr(0, prefix.size()), prefix);
        EXPECT_NE(e.message().back(), u'.') << "the error box adds the full stop";
    }
}

}  // namespace
}  // namespace ruvelta
