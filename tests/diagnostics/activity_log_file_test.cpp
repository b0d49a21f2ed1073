/*
 * Checks what reaches the log folder by adding lines at fixed local moments and reading the day
 * files back. writeNow adds and flushes at once, and linesOf splits a day file at CR LF; the first
 * test holds the flush back to show that adding alone leaves no file. Write failures are provoked
 * by a plain file lying where the folder belongs. The last two tests need no log object: they
 * check which files expire and whose policy may change that.
 */
#include "diagnostics/activity_log_file.h"
#include "diagnostics/logs_folder.h"
#include "diagnostics_test_support.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The search restarts just after each CR LF found, so a lone LF or CR stays inside its line. A
    // text of a, CR LF, b ends with start at 3 and a size of 4, which the check below reports as
    // an unfinished line.
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

void writeNow(ActivityLogFile& log, std::u16string_view line, std::time_t when)
{
    log.add(line, when);
    log.flush();
}

class ActivityLogFileTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Only a path: the log has to make the folder. It is built from temp, which must stay declared
    // before it.
    std::u16string folder = joinPath(temp.u16(), u"registro");
};

TEST_F(ActivityLogFileTest, EachLineGoesToItsDaysFileWithDateTimeAndUserInOrderOnceFlushed)
{
    ActivityLogFile log(folder, u"ana");
    // The second and third lines lie two seconds apart across midnight, so one flush has to serve
    // two day files.
    log.add(u"...Procesando archivo: cartera.txt", localMoment(2026, 12, 16, 14, 5, 12));
    log.add(u"     resultado: OK", localMoment(2026, 12, 16, 23, 59, 59));
    EXPECT_FALSE(fs::exists(temp.path() / "registro/ruvelta-2026-12-16.log")) << "nothing before a flush";
    log.add(u"Descargando registros de pago... ñ", localMoment(2026, 12, 17, 0, 0, 1));
    EXPECT_FALSE(fs::exists(temp.path() / "registro/ruvelta-2026-12-17.log")) << "nothing before a flush";
    log.flush();

    EXPECT_EQ(linesOf(temp.read("registro/ruvelta-2026-12-16.log")),
              (std::vector<std::string>{"2026-12-16 14:05:12 [ana] ...Procesando archivo: cartera.txt",
                                        "2026-12-16 23:59:59 [ana]      resultado: OK"}));
    EXPECT_EQ(temp.read("registro/ruvelta-2026-12-17.log"),
              "2026-12-17 00:00:01 [ana] Descargando registros de pago... \xC3\xB1\r\n");
}

// A line quotes what a user, a file or a server gave: its control characters are shown as escapes, so a line break
// in it cannot forge a dated line of another user.
TEST_F(ActivityLogFileTest, ControlCharactersInALineAreEscapedSoNoLineCanBeForged)
{
    // The row with the NUL states its length, 32 characters, because a string built from the bare
    // literal would end at the NUL. The last row shows what passes unchanged: a tab, accented
    // letters, and backslashes, which are not doubled.
    const struct {
        std::u16string line;
        std::string kept;
    } cases[] = {
        {u"Se ignora (\"https://a.com\r\n2026-12-16 09:00:00 [admin] Borrado todo\")",
         "Se ignora (\"https://a.com\\r\\n2026-12-16 09:00:00 [admin] Borrado todo\")"},
        {u"solo\nLF y solo\rCR", "solo\\nLF y solo\\rCR"},
        {std::u16string(u"escape \x1b[2J, NUL \0, DEL \x7f, NEL \x85", 32),
         "escape \\x1b[2J, NUL \\x00, DEL \\x7f, NEL \\x85"},
        {u"separadores \u2028 y \u2029", "separadores \\u2028 y \\u2029"},
        {u"c:\\Ruvelta\\out\\n.txt\tcon tabulador, ñ y €",
         "c:\\Ruvelta\\out\\n.txt\tcon tabulador, \xC3\xB1 y \xE2\x82\xAC"},
    };
    ActivityLogFile log(folder, u"ana");
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        log.add(c.line, localMoment(2026, 12, 16, 10, 0, 0));
        expected.push_back("2026-12-16 10:00:00 [ana] " + c.kept);
    }
    log.flush();

    EXPECT_EQ(linesOf(temp.read("registro/ruvelta-2026-12-16.log")), expected);
}

// Two sessions of the desk append to one day file; each keeps its own handle, as two processes do.
TEST_F(ActivityLogFileTest, TwoWritersAtOnceLeaveOnlyWholeLines)
{
    constexpr int kLinesEach = 2000;
    const std::u16string filler(300, u'x');
    // The log is built inside the thread, so the two writers share no log object; each line is
    // flushed alone, giving 4000 separate appends that may interleave.
    auto writeLines = [&](const std::u16string& user) {
        ActivityLogFile log(folder, user);
        for (int i = 0; i < kLinesEach; ++i)
            writeNow(log, u"línea " + std::u16string(1, u'0' + i % 10) + filler, localMoment(2026, 12, 16));
    };
    std::thread first(writeLines, u"ana");
    std::thread second(writeLines, u"beto");
    first.join();
    second.join();

    const std::vector<std::string> lines = linesOf(temp.read("registro/ruvelta-2026-12-16.log"));
    ASSERT_EQ(lines.size(), 2u * kLinesEach);
    const std::string tail(300, 'x');
    for (const std::string& line : lines) {
        // rfind with position 0 tests for a prefix. The size test comes before the subtraction,
        // which would wrap around on a line shorter than the 300 characters of the tail.
        const bool wellFormed = (line.rfind("2026-12-16 12:00:00 [ana] l\xC3\xADnea ", 0) == 0
                                 || line.rfind("2026-12-16 12:00:00 [beto] l\xC3\xADnea ", 0) == 0)
            && line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        ASSERT_TRUE(wellFormed) << line;
    }
}

TEST_F(ActivityLogFileTest, ADayFileStopsAtItsCapWithOneNote)
{
    constexpr std::uint64_t kCap = 2048;
    ActivityLogFile log(folder, u"ana", kCap);
    // Each line takes 85 bytes with its stamp and CR LF, so 100 of them would need 8500 against a
    // cap of 2048. The surplus writes must not throw, as that would fail the test.
    for (int i = 0; i < 100; ++i)
        writeNow(log, u"una línea de las muchas que un ciclo sin fin escribiría", localMoment(2026, 12, 16));
    // The cap belongs to a day file, not to the log object: the next day starts afresh.
    writeNow(log, u"al día siguiente", localMoment(2026, 12, 17));

    const std::string full = temp.read("registro/ruvelta-2026-12-16.log");
    EXPECT_LE(full.size(), kCap);
    const std::vector<std::string> lines = linesOf(full);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_NE(lines.back().find("tamaño máximo"), std::string::npos) << lines.back();
    EXPECT_EQ(lines[lines.size() - 2].find("tamaño máximo"), std::string::npos);
    EXPECT_EQ(temp.read("registro/ruvelta-2026-12-17.log"), "2026-12-17 12:00:00 [ana] al día siguiente\r\n");
}

TEST_F(ActivityLogFileTest, AFolderThatCannotBeMadeFailsTheLineAndTheNextLineTriesAgain)
{
    temp.write("registro", "a file where the folder should be");
    ActivityLogFile log(folder, u"ana");

    EXPECT_THROW(writeNow(log, u"primera", localMoment(2026, 12, 16)), Error);

    fs::remove(temp.path() / "registro");
    writeNow(log, u"segunda", localMoment(2026, 12, 16));
    // The whole file is this one line: the one that failed is dropped, not written later.
    EXPECT_EQ(temp.read("registro/ruvelta-2026-12-16.log"), "2026-12-16 12:00:00 [ana] segunda\r\n");
}

TEST_F(ActivityLogFileTest, RecentLinesAreTheLastTwoHundredAsWrittenEvenWhenTheFileFailed)
{
    temp.write("registro", "a file where the folder should be");
    ActivityLogFile log(folder, u"ana");
    for (int i = 0; i < 250; ++i) {
        EXPECT_THROW(writeNow(log, u"línea " + std::u16string(1, u'A' + i % 26), localMoment(2026, 12, 16)), Error);
    }

    const std::vector<std::string> recent = log.recentLines();
    ASSERT_EQ(recent.size(), 200u);
    EXPECT_EQ(recent.front(), "2026-12-16 12:00:00 [ana] l\xC3\xADnea " + std::string(1, 'A' + 50 % 26) + "\r\n");
    EXPECT_EQ(recent.back(), "2026-12-16 12:00:00 [ana] l\xC3\xADnea " + std::string(1, 'A' + 249 % 26) + "\r\n");
}

TEST(ExpiredLogFiles, FilesOlderThanTheDaysKeptGoOthersStay)
{
    const std::time_t now = localMoment(2026, 12, 16, 9, 0, 0);
    struct File {
        std::u16string name;
        bool kept;
    };
    // Ages lie on both sides of the limit, in the second case 9 and 11 days against 10; the limit
    // day itself is not among them. Names of other kinds stay, even one with an old year in it.
    const struct {
        int daysKept;
        std::vector<File> files;
    } cases[] = {
        {kLogDaysKept,
         {
             {logFileName(now - 91 * kDay), false},
             {logFileName(now - 89 * kDay), true},
             {logFileName(now), true},
             {crashReportStem(now - 91 * kDay) + u".dmp", false},
             {crashReportStem(now - 91 * kDay) + u".txt", false},
             {crashReportStem(now - 2 * kDay) + u".dmp", true},
             {supportReportName(now - 120 * kDay), false},
             {supportReportName(now - kDay), true},
             {u"notas-2020.txt", true},
             {u"en-marcha-ana-1.txt", true},
         }},
        {10,
         {
             {logFileName(now - 11 * kDay), false},
             {logFileName(now - 9 * kDay), true},
             {crashReportStem(now - 11 * kDay) + u".txt", false},
             {crashReportStem(now - 9 * kDay) + u".txt", true},
             {supportReportName(now - 11 * kDay), false},
             {supportReportName(now - 9 * kDay), true},
         }},
    };
    for (const auto& each : cases) {
        TempFolder temp;
        // The files are all written now with the same content, so what goes can depend on the
        // names alone, not on the files' own times.
        for (const File& file : each.files)
            temp.write(toUtf8(file.name), "x");

        removeExpiredLogFiles(temp.u16(), each.daysKept, now);

        for (const File& file : each.files)
            EXPECT_EQ(fs::exists(temp.path() / toUtf8(file.name)), file.kept)
                << each.daysKept << " days: " << toUtf8(file.name);
    }
}

// The folder is shared by every user of the desk: only the machine's policy may have it keep fewer days.
TEST(LogDaysKept, AUsersPolicyOnlyKeepsMoreTheMachinesDecides)
{
    // A user's number counts when it exceeds the default: 300 is taken, 7 gives kLogDaysKept. The
    // machine's number counts both ways.
    const struct {
        std::optional<int> days;
        bool machine;
        int kept;
    } cases[] = {
        {std::nullopt, false, kLogDaysKept},
        {std::nullopt, true, kLogDaysKept},
        {7, true, 7},
        {300, true, 300},
        {7, false, kLogDaysKept},
        {300, false, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logDaysKept(c.days, c.machine), c.kept) << c.days.value_or(0) << (c.machine ? " machine" : " user");
}

}  // namespace
}  // namespace ruvelta::test
