#include "platform/error.h"
#include "platform/text_codec.h"
#include "settings_test_support.h"
#include "support/unaskable_path.h"

#include <gtest/gtest.h>

namespace ruvelta::test {
namespace {

using namespace std::string_literals;

// One row of the table: the content to write and the reason that open() must give for refusing it.
struct RefusedFile {
    const char* name;
    std::string bytes;
    std::u16string reason;  // the part of the message after the path
};

TEST_F(SettingsFileTest, FileThatIsNotAReadableSettingsFileIsRefusedAndLeftAlone)
{
    const std::string valid = settingsFile(R"({"host": "http://srv.example", "port": 80})");
    const RefusedFile cases[] = {
        {"empty", "", u"It is empty"},
        {"cut short", valid.substr(0, valid.size() / 2), u"It is damaged or cut short"},
        {"binary junk", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, u"It is damaged or cut short"},
        {"UTF-16 text", "\xff\xfe{\0}\0"s, u"It is damaged or cut short"},
        {"trailing junk", valid + "x", u"It is damaged or cut short"},
        {"other JSON", R"({"name": "something else", "records": []})", u"It is not a Ruvelta settings file"},
        {"JSON list", R"([{"format": "ruvelta-settings"}])", u"It is not a Ruvelta settings file"},
        {"newer version", R"({"format": "ruvelta-settings", "version": 2, "records": []})",
         u"Its format version 2 is not supported"},
        {"no version", R"({"format": "ruvelta-settings", "records": []})",
         u"Its format version (none) is not supported"},
        {"other key protection", R"({"format": "ruvelta-settings", "version": 1, "keyProtection": "rot13"})",
         u"Its connection keys were protected by \"rot13\", which this program cannot undo"},
        {"no records", settingsFile("").substr(0, settingsFile("").find(", \"records\"")) + "}",
         u"It holds no list of records"},
        {"record not an object", settingsFile(R"("host")"), u"Record 1 is not an object"},
        {"unknown field", settingsFile(R"({}, {"hostname": "x"})"), u"Record 2 has an unknown field \"hostname\""},
        {"text as number", settingsFile(R"({"host": 5})"), u"Record 1, field \"host\": text expected"},
        {"port as text", settingsFile(R"({"port": "8077"})"), u"Record 1, field \"port\": 32-bit integer expected"},
        {"port too large", settingsFile(R"({"port": 2147483648})"),
         u"Record 1, field \"port\": 32-bit integer expected"},
        {"port fraction", settingsFile(R"({"port": 80.5})"), u"Record 1, field \"port\": 32-bit integer expected"},
        {"flag as text", settingsFile(R"({"reqSSL": "yes"})"), u"Record 1, field \"reqSSL\": true or false expected"},
        {"logo not base64", settingsFile(R"({"logo": "@@@@"})"), u"Record 1, field \"logo\": base64 data expected"},
        {"key not base64", settingsFile(R"({"psw": "llave en claro"})"),
         u"Record 1, field \"psw\": base64 data expected"},
        {"key protection of a record not text", settingsFile(R"({"psw": "AA==", "keyProtection": 1})"),
         u"Record 1 names its key's protection by something not text"},
        {"nested brackets", std::string(100'000, '[') + std::string(100'000, ']'),
         u"It is damaged or cut short (nested more than 16 levels deep)"},
        {"nested as the version",
         R"({"format": "ruvelta-settings", "version": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         u"It is damaged or cut short (nested more than 16 levels deep)"},
        {"nested inside a record",
         settingsFile(R"({"logo": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}"),
         u"It is damaged or cut short (nested more than 16 levels deep)"},
        {"number beyond a double", settingsFile(R"({"port": 1e999})"),
         u"It is damaged or cut short (a number beyond what it can hold)"},
        // Any user may write the file: a huge one is refused after its first MiB, not read whole.
        {"larger than a settings file can be",
         settingsFile(R"({"linea1": ")" + std::string(kMaxSettingsFileBytes, 'x') + R"("})"),
         u"It is larger than 1 MiB, far more than a settings file holds"},
    };
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        SettingsStore settings = store();
        try {
            settings.open();
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            const std::u16string prefix = u"Cannot load settings file \"" + filePath() + u"\". ";
            EXPECT_EQ(e.message().substr(0, prefix.size() + c.reason.size()), prefix + c.reason) << toUtf8(e.message());
        }
        EXPECT_FALSE(settings.isOpen());
        settings.close();  // as the program's end does
        EXPECT_EQ(fileBytes(), c.bytes);
    }
}

// Runs a first start on the store (it must open empty), posts the first-run record and closes: the message of the
// write's failure.
std::u16string firstStartWriteError(SettingsStore settings)
{
    settings.open();
    // An empty store is what marks a first start; a record here would mean that something was
    // loaded from the path.
    EXPECT_EQ(settings.recordCount(), 0);
    settings.append();
    settings.post();
    // Just close() is inside the try, so an error raised earlier by open(), append() or post()
    // escapes and fails the test instead of passing for a write error.
    try {
        settings.close();
    } catch (const Error& e) {
        return e.message();
    }
    // This text matches no expected message, so a write that succeeds fails the calling test.
    return u"(the write went through)";
}

// A folder where the file should be is no settings file: the start is a first start, and the write at the end
// reports that the file cannot be created, leaving the folder alone.
TEST_F(SettingsFileTest, FolderInPlaceOfTheFileStartsEmptyAndCannotBeWritten)
{
    std::filesystem::create_directory(file());
    const std::u16string message = firstStartWriteError(store());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; the system's own reason may follow.
    EXPECT_EQ(message.rfind(u"Cannot create file \"" + filePath() + u"\". ", 0), 0u) << toUtf8(message);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

// Only "not there" makes a first start. A file the system cannot even look at (access denied, a network path that
// does not answer) must not count as absent, or the first-run record would later replace it.
TEST_F(SettingsFileTest, FileThatCannotBeLookedAtIsUnreadableNotAbsent)
{
    const std::u16string path = unaskablePath(folder);
    // Built directly, not through store(), because the path is not the fixture's usual file.
    SettingsStore settings(u"ieMST", path);
    try {
        settings.open();
        ADD_FAILURE() << "opened";
    } catch (const Error& e) {
        const std::u16string prefix = u"Cannot open file \"" + path + u"\". ";
        EXPECT_EQ(e.message().substr(0, prefix.size()), prefix) << toUtf8(e.message());
        // The prefix alone is not enough: a reason must follow it, though its wording is left
        // open.
        EXPECT_GT(e.message().size(), prefix.size()) << "no reason given";
    }
    EXPECT_FALSE(settings.isOpen());
}

TEST_F(SettingsFileTest, MissingFolderMakesAFirstStartAndTheWriteSaysTheFolderIsMissing)
{
    // This folder is never created; it is only named inside the fixture's existing one.
    const std::u16string missingFolder = joinPath(folder.u16(), u"Pavesca");
    const std::u16string path = joinPath(missingFolder, u"ieMST");
    // The whole message is compared here, as the reason is the program's own wording and names the
    // missing folder.
    EXPECT_EQ(firstStartWriteError(SettingsStore(u"ieMST", path)),
              u"Cannot create file \"" + path + u"\". The folder \"" + missingFolder + u"\" does not exist");
    // The failed write must not create the folder on its way.
    EXPECT_FALSE(folderExists(missingFolder));
}

}  // namespace
}  // namespace ruvelta::test
