/*
 * Runs the file helpers against real files and folders, each test in a temporary folder that
 * starts out empty. The listing helper is tested first and then serves to show what the pruning of
 * dated files left behind. The rest checks single operations by their result and by what is on
 * disk afterwards. The helpers report trouble in two ways, which the tests keep apart: some answer
 * false or nothing, others throw an Error whose text is checked where it matters.
 */
#include "platform/error.h"
#include "platform/file_system.h"
#include "support/temp_folder.h"
#include "support/unaskable_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace ruvelta {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// Sorts by UTF-16 code unit, so a dot comes before capitals and capitals before small letters:
// .hidden.txt, B.TXT, a.txt. Expected lists have to be in this order.
std::vector<std::u16string> sortedNames(std::vector<FolderEntry> entries)
{
    std::vector<std::u16string> names;
    for (auto& entry : entries)
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderListing, MatchesByPatternIgnoringCase)
{
    TempFolder folder;
    // In c.txt.bak and d.txtx the extension is not at the end, so "*.txt" must pass them over,
    // while the leading dot of .hidden.txt must not hide it.
    for (const char* name : {"a.txt", "B.TXT", ".hidden.txt", "c.txt.bak", "d.txtx", "TICKETS_TESMORA.txt", "e.csv"})
        folder.write(name, "x");
    // A folder whose name fits the pattern is listed as well; callers tell it apart by isFolder.
    fs::create_directory(folder.path() / "x.txt");

    struct Case {
        std::u16string pattern;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {u"*.txt", {u".hidden.txt", u"B.TXT", u"TICKETS_TESMORA.txt", u"a.txt", u"x.txt"}},
        {u"TICKETS_TESMORA.txt", {u"TICKETS_TESMORA.txt"}},
        {u"tickets_tesmora.TXT", {u"TICKETS_TESMORA.txt"}},
        {u"*.none", {}},
    };
    for (const auto& c : cases) {
        // Copying unit by unit into a narrow string works because these patterns are plain ASCII.
        SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
        EXPECT_EQ(sortedNames(listFolder(folder.u16(), c.pattern)), c.names);
    }
}

TEST(FolderListing, TellsFoldersFromFiles)
{
    TempFolder folder;
    folder.write("f.txt", "x");
    fs::create_directory(folder.path() / "x.txt");
    for (const auto& entry : listFolder(folder.u16(), u"*.txt"))
        EXPECT_EQ(entry.isFolder, entry.name == u"x.txt");
}

TEST(FolderListing, MissingFolderGivesNothing)
{
    TempFolder folder;
    EXPECT_TRUE(listFolder((folder.path() / "absent").u16string(), u"*.txt").empty());
}

// Dated files are pruned by the names the pattern finds, compared as it matches them: letter case ignored. The
// newest names stay whatever they say.
TEST(DatedFiles, AreRemovedByNameIgnoringCaseAndTheNewestAlwaysStay)
{
    // The last name does not fit the pattern copia-*.txt, so it must survive in each case, however
    // old its date.
    const std::vector<std::u16string> names = {u"copia-20200101.txt", u"COPIA-20200102.TXT", u"copia-20261201.txt",
                                               u"COPIA-20261202.txt", u"otra-20200101.txt"};
    struct Case {
        const char* what;
        // Names that sort before this one, letter case ignored, are removed, except for the
        // newestAlwaysKept highest names.
        std::u16string firstKept;
        std::size_t newestAlwaysKept;
        std::vector<std::u16string> left;  // sorted as the listing helper sorts
    };
    // With the limit copia-20261130 the two names of 2020 go and the two of December 2026 stay.
    // Compared by code unit, COPIA-20261202.txt would sort before the small-letter limit and be
    // lost, and a limit in capitals would spare copia-20200101.txt. The limit of 2099 lies after
    // all four dated names, so only the count of 2 saves the newest.
    const Case cases[] = {
        {"capitals are no older than small letters",
         u"copia-20261130",
         0,
         {u"COPIA-20261202.txt", u"copia-20261201.txt", u"otra-20200101.txt"}},
        {"a limit in capitals is the same limit",
         u"COPIA-20261130",
         0,
         {u"COPIA-20261202.txt", u"copia-20261201.txt", u"otra-20200101.txt"}},
        {"a clock far ahead keeps the newest",
         u"copia-20990101",
         2,
         {u"COPIA-20261202.txt", u"copia-20261201.txt", u"otra-20200101.txt"}},
        {"keeping more than there are removes nothing", u"copia-20990101", 9, names},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        for (const std::u16string& name : names)
            folder.write(std::string(name.begin(), name.end()), "x");

        removeFilesNamedBefore(folder.u16(), u"copia-*.txt", c.firstKept, c.newestAlwaysKept);

        std::vector<std::u16string> expected = c.left;
        // The last case reuses names, which is not in sorted order, so the expected list is sorted
        // before the comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedNames(listFolder(folder.u16(), u"*")), expected);
    }
}

TEST(FileOperations, ExistenceTests)
{
    TempFolder folder;
    folder.write("f.txt", "x");
    const auto file = (folder.path() / "f.txt").u16string();
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(folderExists(file));
    EXPECT_TRUE(folderExists(folder.u16()));
    EXPECT_FALSE(fileExists(folder.u16()));
    EXPECT_FALSE(fileExists((folder.path() / "absent").u16string()));
}

TEST(FileOperations, PresenceTellsAbsentFromCannotTell)
{
    TempFolder folder;
    folder.write("f.txt", "x");
    // A path whose parent folder is missing is a plain "no" and not an error: the system can tell
    // for certain that no file is there.
    const struct {
        const char* what;
        fs::path path;
        bool present;
    } cases[] = {
        {"file", folder.path() / "f.txt", true},
        {"folder", folder.path(), false},
        {"missing file", folder.path() / "absent", false},
        {"missing folder", folder.path() / "absent" / "f.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileIsPresent(c.path.u16string()), c.present);
    }

    // Here the system gives no clear answer, and returning false would pass that off as an absent
    // file, so an Error is required.
    const std::u16string unaskable = test::unaskablePath(folder);
    try {
        fileIsPresent(unaskable);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // rfind from position 0 tests for a prefix only; the reason that follows it is left open.
        EXPECT_EQ(e.message().rfind(u"Cannot open file \"" + unaskable + u"\". ", 0), 0u);
    }
}

TEST(FileOperations, StampChangesWithSizeOrWriteTime)
{
    TempFolder folder;
    const auto file = folder.write("f.txt", "uno");
    const auto path = file.u16string();
    // The original time is kept so that each change below alters one thing: "dos" has the same 3
    // bytes with a time two seconds later, and "cuatro" has 6 bytes with the old time put back.
    const auto written = fs::last_write_time(file);
    const std::optional<FileStamp> first = fileStamp(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(fileStamp(path), first) << "asked again";

    folder.write("f.txt", "dos");
    // The time is set by hand because two writes in quick succession could get the same one where
    // the file system keeps coarse times.
    fs::last_write_time(file, written + std::chrono::seconds(2));
    EXPECT_NE(fileStamp(path), first) << "later write";
    folder.write("f.txt", "cuatro");
    fs::last_write_time(file, written);
    EXPECT_NE(fileStamp(path), first) << "other size";

    EXPECT_FALSE(fileStamp(folder.u16()).has_value());
    EXPECT_FALSE(fileStamp((folder.path() / "absent").u16string()).has_value());
}

TEST(FileOperations, CreateFolderMakesOneLevelOnly)
{
    TempFolder folder;
    // The order matters: b cannot be made while a is missing, and succeeds once a exists. False
    // means that no folder was made, whether the parent was missing or the folder was already
    // there.
    EXPECT_FALSE(createFolder((folder.path() / "a" / "b").u16string()));
    EXPECT_TRUE(createFolder((folder.path() / "a").u16string()));
    EXPECT_TRUE(createFolder((folder.path() / "a" / "b").u16string()));
    EXPECT_FALSE(createFolder((folder.path() / "a").u16string())) << "already there";
}

TEST(FileOperations, MoveRefusesAnExistingTarget)
{
    TempFolder folder;
    folder.write("src.txt", "new");
    folder.write("dst.txt", "old");
    const auto from = (folder.path() / "src.txt").u16string();
    const auto to = (folder.path() / "dst.txt").u16string();
    // A refused move must leave the source in place as well, because the same move is repeated
    // once the target is deleted.
    EXPECT_FALSE(moveFile(from, to));
    EXPECT_EQ(folder.read("dst.txt"), "old");
    EXPECT_TRUE(deleteFile(to));
    EXPECT_TRUE(moveFile(from, to));
    EXPECT_EQ(folder.read("dst.txt"), "new");
    EXPECT_FALSE(fileExists(from));
}

TEST(FileOperations, ReplaceFileLeavesNoTemporaryBehind)
{
    TempFolder folder;
    folder.write("settings", "old");
    replaceFile((folder.path() / "settings").u16string(), "new");
    EXPECT_EQ(folder.read("settings"), "new");
    // Counts the folder's entries: one means that only the target itself is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(FileOperations, FailedReplaceKeepsTheTarget)
{
    TempFolder folder;
    fs::create_directory(folder.path() / "target");  // a folder cannot be replaced by a file
    const auto target = (folder.path() / "target").u16string();
    // The failure comes at the replacing step, when the new content may already be in a temporary
    // file, so this also tests the clean-up.
    EXPECT_THROW(replaceFile(target, "new"), Error);
    EXPECT_TRUE(folderExists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "the temporary file is removed";
}

TEST(FileOperations, ReplaceFileInAMissingFolderNamesTheFolder)
{
    TempFolder folder;
    const auto missing = (folder.path() / "absent").u16string();
    const auto target = joinPath(missing, u"settings");
    try {
        replaceFile(target, "new");
        ADD_FAILURE() << "written";
    } catch (const Error& e) {
        // The message names both the file and its missing folder, so the user can see which part
        // of the path is wrong.
        EXPECT_EQ(e.message(),
                  u"Cannot create file \"" + target + u"\". The folder \"" + missing + u"\" does not exist");
    }
}

TEST(FileOperations, ReadWholeFileGivesEveryByte)
{
    TempFolder folder;
    std::string bytes(200000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, zero and line ends
    // included, so stopping early or translating text would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    folder.write("big.bin", bytes);
    EXPECT_EQ(readWholeFile((folder.path() / "big.bin").u16string()), bytes);
}

}  // namespace
}  // namespace ruvelta
