/*
 * Runs SettingsStore against real files in a temporary folder and checks what survives from one
 * session to the next. A typical test opens a store, appends or edits a record, sets fields and
 * posts, then closes or saves; a second store on the same path opens, moves to the first record
 * and compares. RecordValues serves both ends, filling a record and stating what must come back.
 * Other tests write the JSON by hand, watch the modification time to learn whether a write took
 * place, or match error texts.
 */
#include "platform/error.h"
#include "platform/secret_protection.h"
#include "platform/text_codec.h"
#include "platform/base64.h"
#include "settings/settings_store.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// expectRecord walks this list, so a text field left out of it would go unchecked. The port,
// reqSSL and logo fields have other types and are checked apart.
const char* const kTextFields[] = {"host", "email", "user", "psw", "titulo", "pagare1", "pagare2", "linea1", "linea2"};

// The values of one record; a text field absent from the map is null.
struct RecordValues {
    std::map<std::string, std::u16string> texts{};
    std::optional<std::int32_t> port{};
    std::optional<bool> reqSSL{};
    std::optional<std::string> logo{};
};

// Sets just the fields that have a value and leaves the others as append() made them, which
// expectRecord then expects to be null. The store must be open with no edit in progress, or
// append() throws.
void appendRecord(SettingsStore& store, const RecordValues& values)
{
    store.append();
    for (const auto& [field, text] : values.texts)
        store.setText(field, text);
    if (values.port)
        store.setInteger("port", *values.port);
    if (values.reqSSL)
        store.setBoolean("reqSSL", *values.reqSSL);
    if (values.logo)
        store.setBytes("logo", *values.logo);
    store.post();
}

// Compares the current record, so the caller positions the store first. A null text reads as an
// empty string, which is why isNull is checked beside the value.
void expectRecord(const SettingsStore& store, const RecordValues& values)
{
    for (const char* field : kTextFields) {
        SCOPED_TRACE(field);
        const auto found = values.texts.find(field);
        EXPECT_EQ(store.isNull(field), found == values.texts.end());
        EXPECT_EQ(store.text(field), found == values.texts.end() ? u"" : found->second);
    }
    // Compared as optionals, so a null port and a port of 0 stay different, as do a null reqSSL
    // and false.
    EXPECT_EQ(store.integer("port"), values.port);
    EXPECT_EQ(store.boolean("reqSSL"), values.reqSSL);
    EXPECT_EQ(store.isNull("logo"), !values.logo.has_value());
    EXPECT_EQ(store.bytes("logo"), values.logo.value_or(""));
}

// Gives 40 * 256 = 10240 bytes, with NULs and bytes that are not valid UTF-8. The length leaves 1
// over when divided by 3, so its base64 form also ends in padding.
std::string everyByteValue()
{
    std::string bytes;
    for (int round = 0; round < 40; ++round)
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
    return bytes;
}

// Each round adds 25 UTF-16 units, the emoji being a surrogate pair, so the text has 50000. It
// goes into pagare1, which must keep its full length, its line breaks and characters that a
// narrower field such as user would turn into a question mark.
std::u16string longText()
{
    std::u16string text;
    for (int i = 0; i < 2000; ++i)
        text += u"Pagaré número " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u" — 漢字 😀\r\n";
    return text;
}

// Every field is set. The port is the lowest 32-bit value, written as a subtraction because
// 2147483648 does not fit an int before the minus is applied. reqSSL is false to show that a
// stored false does not come back as null.
const RecordValues kFullRecord{
    {{"host", u"https://cobranza.example.mx:8443"},
     {"email", u"cobros@example.mx"},
     {"user", u"José Núñez"},
     {"psw", u"Llave-Ñandú-2026"},
     {"titulo", u"Créditos del Río"},
     {"pagare1", longText()},
     {"pagare2", u"Debo y pagaré incondicionalmente"},
     {"linea1", u"Gracias por su pago"},
     {"linea2", u"¡Buen día!"}},
    -2147483647 - 1,
    false,
    everyByteValue(),
};
// The logo is a single zero byte; without the s suffix the literal would end at the NUL and give
// an empty string.
const RecordValues kSparseRecord{{{"host", u"http://otro.example"}, {"linea2", u"sólo esta"}}, 8077, true, "\0"s};
// A record with nothing set must still count as a record and keep its place in the file.
const RecordValues kNullRecord{};

TEST_F(SettingsFileTest, FirstRunStartsEmptyAndKeepsTheRecordItPosts)
{
    SettingsStore first = store();
    first.open();
    ASSERT_TRUE(first.isOpen());
    EXPECT_EQ(first.recordCount(), 0);
    first.append();
    first.setText("host", kDefaultServerBaseUrl);
    first.post();
    first.first();
    EXPECT_EQ(first.text("host"), kDefaultServerBaseUrl);
    EXPECT_EQ(first.text("psw"), u"");
    first.close();
    EXPECT_FALSE(first.isOpen());

    // The first store has written the file on close, so this one sees just what reached the disk.
    SettingsStore later = store();
    later.open();
    ASSERT_EQ(later.recordCount(), 1);
    later.first();
    expectRecord(later, RecordValues{.texts = {{"host", kDefaultServerBaseUrl}}});
}

// Writes whole records to the file and reads them back in a later session.
class SettingsRecordsTest : public SettingsFileTest {
protected:
    // Opening loads what the file already holds, so the records are added after any that are
    // there; a caller that wants exactly these must start without a file. The write itself happens
    // in close().
    void saveRecords(std::initializer_list<const RecordValues*> records) const
    {
        SettingsStore writer = store();
        writer.open();
        for (const RecordValues* values : records)
            appendRecord(writer, *values);
        writer.close();
    }

    void expectFileHolds(std::initializer_list<const RecordValues*> records) const
    {
        SettingsStore reader = store();
        reader.open();
        // A failed assertion here leaves this helper, not the test that called it.
        ASSERT_EQ(reader.recordCount(), static_cast<int>(records.size()));
        reader.first();
        for (const RecordValues* values : records) {
            SCOPED_TRACE(toUtf8(reader.text("host")));
            expectRecord(reader, *values);
            // Also runs after the last record, so next() must accept being called at the end.
            reader.next();
        }
    }
};

TEST_F(SettingsRecordsTest, EveryFieldOfEveryRecordSurvivesTheFile)
{
    saveRecords({&kFullRecord, &kSparseRecord, &kNullRecord});
    expectFileHolds({&kFullRecord, &kSparseRecord, &kNullRecord});
}

TEST_F(SettingsRecordsTest, SavingTheFirstRecordKeepsTheOthersAsTheyWere)
{
    saveRecords({&kSparseRecord, &kFullRecord, &kNullRecord});

    SettingsStore saver = store();
    saver.open();
    saver.first();
    saver.edit();
    saver.setText("host", u"http://nuevo.example");
    saver.setText("psw", u"otra-llave");
    saver.post();
    saver.close();

    // Starts from a copy of the old record, so the port, linea2 and logo that the edit did not
    // touch are checked as well.
    RecordValues changed = kSparseRecord;
    changed.texts["host"] = u"http://nuevo.example";
    changed.texts["psw"] = u"otra-llave";
    expectFileHolds({&changed, &kFullRecord, &kNullRecord});
}

TEST_F(SettingsFileTest, SaveOnAStoreWithoutRecordStartsOne)
{
    SettingsStore settings = store();
    settings.open();
    // With no record to edit, edit() begins a new one, and post() brings the count to 1.
    settings.edit();
    settings.setText("host", u"http://a.example");
    settings.post();
    EXPECT_EQ(settings.recordCount(), 1);
    // Field names are matched without regard to case.
    EXPECT_EQ(settings.text("HOST"), u"http://a.example");
}

TEST_F(SettingsFileTest, ReadsTheDocumentedFileLayout)
{
    const std::string scheme(secretProtectionScheme());
    // Written by hand rather than by a store, so an error made alike in writing and reading would
    // still show. The scheme name is put in at run time because it depends on the build.
    writeFile(R"({"format": "ruvelta-settings", "version": 1, "keyProtection": ")" + scheme + R"(",
  "records": [
    {"host": "http://srv.example", "email": null, "port": 21, "reqSSL": true, "logo": "AP8=",
     "titulo": "Año 2026", "pagare1": "漢字"},
    {"host": "http://segundo.example"}
  ]})");
    SettingsStore settings = store();
    settings.open();
    ASSERT_EQ(settings.recordCount(), 2);
    settings.first();
    // The logo "AP8=" is base64 for the bytes 00 FF. A field given as null, like email, and one
    // left out, like user, both read as null.
    expectRecord(
        settings,
        RecordValues{
            {{"host", u"http://srv.example"}, {"titulo", u"Año 2026"}, {"pagare1", u"漢字"}}, 21, true, "\0\xff"s});
    settings.next();
    expectRecord(settings, RecordValues{.texts = {{"host", u"http://segundo.example"}}});
}

// What another user protected the old way looks like to this one: bytes under a scheme that do not unprotect here.
const std::string kForeignKey = encodeBase64("sellada por otro usuario");
// The record carries a keyProtection of its own, which applies to its key in place of the one in
// the file's header.
const std::string kForeignRecord =
    R"({"host": "http://otro.example", "psw": ")" + kForeignKey + R"(", "keyProtection": "dpapi"})";

nlohmann::json recordsOf(const std::string& fileBytes)
{
    return nlohmann::json::parse(fileBytes).at("records");
}

TEST_F(SettingsFileTest, KeyThatCannotBeReadIsKeptThroughASaveUntilAKeyIsTypedInItsPlace)
{
    const struct {
        const char* what;
        std::u16string typedKey;
        bool kept;
    } cases[] = {
        {"host only, the key box left empty", u"", true},
        {"a key typed", u"LLAVE-NUEVA", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same record twice: the first is edited, and the second shows that saving leaves the
        // keys of other records alone.
        writeFile(settingsFile(kForeignRecord + ", " + kForeignRecord));
        SettingsStore settings = store();
        settings.open();
        settings.first();
        ASSERT_TRUE(settings.keyUnreadable());
        EXPECT_TRUE(settings.isNull("psw"));

        settings.edit();  // as "Guardar" does
        settings.setText("host", u"http://nuevo.example");
        // An empty text does not clear a key that could not be read; it leaves the stored bytes in
        // place. A typed text replaces them.
        settings.setText("psw", c.typedKey);
        settings.post();
        EXPECT_EQ(settings.keyUnreadable(), c.kept);
        settings.close();

        const nlohmann::json records = recordsOf(fileBytes());
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0]["host"], "http://nuevo.example");
        // When the key is kept, both its bytes and its own scheme mark must stay, since the bytes
        // mean nothing under another scheme. A new key is protected under the file's scheme, so
        // the mark goes.
        EXPECT_EQ(records[0]["psw"] == kForeignKey, c.kept);
        EXPECT_EQ(records[0].contains("keyProtection"), c.kept);
        EXPECT_EQ(records[1]["psw"], kForeignKey) << "the other record's key as it was";
        EXPECT_EQ(records[1]["keyProtection"], "dpapi");

        SettingsStore reader = store();
        reader.open();
        reader.first();
        EXPECT_EQ(reader.keyUnreadable(), c.kept);
        EXPECT_EQ(reader.text("psw"), c.typedKey);
        reader.next();
        EXPECT_TRUE(reader.keyUnreadable());
    }
}

TEST_F(SettingsFileTest, TextIsCutToTheFieldWidthInAnsiBytes)
{
    struct Case {
        const char* field;
        std::u16string assigned;
        std::u16string stored;
    };
    // The limit counts bytes of the ANSI code page, not UTF-8: in linea2, x and 59 euro signs fill
    // 60 bytes, where UTF-8 at three bytes a sign would leave room for 19. The email case sits
    // exactly on its limit of 70 and stays whole, and pagare2 is not cut at all.
    const Case cases[] = {
        {"host", std::u16string(80, u'h'), std::u16string(70, u'h')},
        {"psw", std::u16string(71, u'k'), std::u16string(70, u'k')},
        {"email", std::u16string(70, u'e'), std::u16string(70, u'e')},
        {"titulo", std::u16string(61, u't'), std::u16string(60, u't')},
        {"linea1", std::u16string(75, u'á'), std::u16string(60, u'á')},
        {"linea2", u"x" + std::u16string(65, u'€'), u"x" + std::u16string(59, u'€')},
        {"user", u"漢", u"?"},  // not in the code page: stored as the system's conversion renders it
        {"pagare2", std::u16string(5000, u'ñ'), std::u16string(5000, u'ñ')},
    };
    SettingsStore writer = store();
    writer.open();
    writer.append();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        writer.setText(c.field, c.assigned);
        // Read back before the post, so the cut must happen on assignment and not when the file is
        // written.
        EXPECT_EQ(writer.text(c.field), c.stored);
    }
    writer.post();
    writer.close();

    SettingsStore reader = store();
    reader.open();
    reader.first();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(reader.text(c.field), c.stored);
    }
}

TEST_F(SettingsRecordsTest, WritesOnCloseOnlyAfterAPost)
{
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> action;
        bool written;
    };
    // What counts is the post, not a difference in values: posting an unchanged record still
    // causes a write, while changes that were never posted are dropped on close.
    const Case cases[] = {
        {"nothing done", [](SettingsStore&) {}, false},
        {"only read",
         [](SettingsStore& s) {
             s.first();
             (void)s.text("host");
             (void)s.recordCount();
         },
         false},
        {"edit left unposted",
         [](SettingsStore& s) {
             s.edit();
             s.setText("host", u"http://x.example");
         },
         false},
        {"append left unposted", [](SettingsStore& s) { s.append(); }, false},
        {"post of the same values",
         [](SettingsStore& s) {
             s.edit();
             s.post();
         },
         true},
        {"post of a new host",
         [](SettingsStore& s) {
             s.edit();
             s.setText("host", u"http://x.example");
             s.post();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, saveRecords would add to the previous case's record and the count of 1 at
        // the end would fail.
        fs::remove(file());
        saveRecords({&kSparseRecord});
        const std::string before = fileBytes();
        // Moved 400 days back so that a write shows in the modification time however coarse the
        // file system's clock is.
        const auto longAgo = fs::last_write_time(file()) - std::chrono::hours(24 * 400);
        fs::last_write_time(file(), longAgo);

        SettingsStore settings = store();
        settings.open();
        c.action(settings);
        settings.close();

        EXPECT_EQ(fs::last_write_time(file()) != longAgo, c.written);
        if (!c.written) {
            EXPECT_EQ(fileBytes(), before);
        }
        SettingsStore reader = store();
        reader.open();
        EXPECT_EQ(reader.recordCount(), 1);
    }
}

// "Guardar" writes the file at once, so a run that is killed afterwards keeps what was saved; the close at the end
// still writes it.
TEST_F(SettingsFileTest, SaveWritesTheFileAtOnceAndTheStoreStaysOpen)
{
    SettingsStore settings = store();
    settings.open();
    settings.edit();
    settings.setText("host", u"http://a-medias.example");
    EXPECT_THROW(settings.save(), Error) << "a record being edited is not saved";
    EXPECT_FALSE(fs::exists(file()));
    settings.post();
    // Edits the record just posted, so the reader below must find one record and not two.
    settings.edit();
    for (const auto& [field, text] : kFullRecord.texts)
        settings.setText(field, text);
    settings.setInteger("port", *kFullRecord.port);
    settings.setBoolean("reqSSL", *kFullRecord.reqSSL);
    settings.setBytes("logo", *kFullRecord.logo);
    settings.post();

    settings.save();

    EXPECT_TRUE(settings.isOpen());
    {
        SettingsStore reader = store();  // what the next start of a killed run reads
        reader.open();
        ASSERT_EQ(reader.recordCount(), 1);
        reader.first();
        expectRecord(reader, kFullRecord);
    }
    // Set back a day so the write in close() can be seen. It must happen although nothing was
    // posted since save().
    const auto savedAt = fs::last_write_time(file()) - std::chrono::hours(24);
    fs::last_write_time(file(), savedAt);
    settings.close();
    EXPECT_NE(fs::last_write_time(file()), savedAt) << "the write at the end stays";
    SettingsStore reader = store();
    reader.open();
    reader.first();
    expectRecord(reader, kFullRecord);
}

// Two sessions of one desk: what one saves, the other reads again before it sends, and only then.
TEST_F(SettingsFileTest, AStoreReadsTheFileAgainOnlyWhenAnotherWroteIt)
{
    SettingsStore mine = store();
    mine.open();
    EXPECT_FALSE(mine.reloadWhenChanged()) << "no file yet";
    appendRecord(mine, {{{"host", u"http://viejo.example"}, {"psw", u"llave-vieja"}}});
    mine.save();
    EXPECT_FALSE(mine.reloadWhenChanged()) << "its own write is no change";

    SettingsStore other = store();
    other.open();
    other.first();
    EXPECT_FALSE(other.reloadWhenChanged());
    mine.first();
    mine.edit();
    mine.setText("host", u"https://nuevo.example");
    mine.setText("psw", u"llave-nueva");
    mine.post();
    mine.save();

    EXPECT_TRUE(other.reloadWhenChanged());
    // Read without calling first() again: the reload leaves the store on a record.
    EXPECT_EQ(other.text("host"), u"https://nuevo.example");
    EXPECT_EQ(other.text("psw"), u"llave-nueva");
    EXPECT_FALSE(other.reloadWhenChanged());

    other.edit();
    // It throws even though the file has not changed since the last reload, so an open edit is
    // refused whatever the file's state. The post below ends the edit and lets the next call
    // through.
    EXPECT_THROW(other.reloadWhenChanged(), Error) << "a record being edited is not thrown away";
    other.post();
    fs::remove(file());
    EXPECT_FALSE(other.reloadWhenChanged()) << "a file gone leaves the store as it is";
    EXPECT_EQ(other.text("psw"), u"llave-nueva");
}

TEST_F(SettingsFileTest, WritesAMissingFileEvenWhenNothingChanged)
{
    SettingsStore settings = store();
    settings.open();
    // The exception to writing only after a post: with no file on disk, close() creates one with
    // no records.
    settings.close();
    ASSERT_TRUE(fs::exists(file()));

    SettingsStore reader = store();
    reader.open();
    EXPECT_EQ(reader.recordCount(), 0);
}

TEST_F(SettingsFileTest, ClosedStoreRefusesWorkAndReadsNoHost)
{
    const std::function<void(SettingsStore&)> operations[] = {
        [](SettingsStore& s) { s.edit(); },
        [](SettingsStore& s) { s.append(); },
        [](SettingsStore& s) { s.post(); },
        [](SettingsStore& s) { s.first(); },
        [](SettingsStore& s) { s.next(); },
        [](SettingsStore& s) { (void)s.recordCount(); },
        [](SettingsStore& s) { s.setText("host", u"http://x.example"); },
        [](SettingsStore& s) { s.setText("psw", u"llave"); },
        [](SettingsStore& s) { s.setInteger("port", 1); },
        [](SettingsStore& s) { s.setNull("logo"); },
    };
    SettingsStore neverOpened = store();
    SettingsStore closedAgain = store();
    closedAgain.open();
    appendRecord(closedAgain, kSparseRecord);
    // Left in edit on purpose: after close() the errors must speak of a closed dataset, not of a
    // record being edited.
    closedAgain.edit();
    closedAgain.close();
    for (SettingsStore* settings : {&neverOpened, &closedAgain}) {
        EXPECT_FALSE(settings->isOpen());
        // Reading a field of a closed store gives an empty or null value instead of an error, even
        // where a record was loaded before. recordCount() and the moves do throw.
        EXPECT_EQ(settings->text("host"), u"");
        EXPECT_EQ(settings->integer("port"), std::nullopt);
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            SCOPED_TRACE(i);
            try {
                operations[i](*settings);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.message(), kClosedDatasetError);
            }
        }
    }
}

TEST_F(SettingsFileTest, ClosingAClosedStoreWritesNothing)
{
    SettingsStore settings = store();
    // Never opened, so the rule that close() creates a missing file does not apply.
    settings.close();
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFileTest, MisuseIsReportedWithTheStoreName)
{
    struct Case {
        std::u16string message;
        std::function<void(SettingsStore&)> operation;
    };
    const Case cases[] = {
        {u"ieMST: Dataset not in edit or insert mode", [](SettingsStore& s) { s.post(); }},
        {u"ieMST: Dataset not in edit or insert mode", [](SettingsStore& s) { s.setText("host", u"x"); }},
        {u"ieMST: Field 'hots' not found", [](SettingsStore& s) { (void)s.text("hots"); }},
        {u"ieMST: Field 'port' is not a text field", [](SettingsStore& s) { (void)s.text("port"); }},
        {u"ieMST: Field 'host' is not a binary field", [](SettingsStore& s) { (void)s.bytes("host"); }},
        {u"ieMST: Cannot perform this operation while a record is being edited",
         [](SettingsStore& s) {
             s.edit();
             s.append();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.message));
        SettingsStore settings = store();
        settings.open();
        // Leaves the store open with a posted record and no edit in progress, so post() and
        // setText() are out of turn and the field errors have a record to read from.
        appendRecord(settings, kSparseRecord);
        try {
            c.operation(settings);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_F(SettingsFileTest, FailedWriteReportsTheFileAndLeavesTheStoreClosed)
{
    // The folder Pavesca does not exist. Opening takes the missing file for an empty store, and
    // the failure comes when close() tries to write.
    const std::u16string path = joinPath(joinPath(folder.u16(), u"Pavesca"), u"ieMST");
    SettingsStore settings(u"ieMST", path);
    settings.open();
    EXPECT_EQ(settings.recordCount(), 0);
    appendRecord(settings, kSparseRecord);

    const std::u16string prefix = u"Cannot create file \"" + path + u"\". ";
    try {
        settings.close();
        FAIL() << "no error";
    } catch (const Error& e) {
        // Only the start is compared, because the reason after it comes from the system and can
        // vary.
        EXPECT_EQ(e.message().substr(0, prefix.size()), prefix);
        EXPECT_GT(e.message().size(), prefix.size()) << "no reason given";
    }
    EXPECT_FALSE(settings.isOpen());
    EXPECT_EQ(settings.text("host"), u"");
    try {
        settings.edit();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), kClosedDatasetError);
    }
    // The failed close has already closed the store, so a second one does nothing and does not try
    // the write again.
    EXPECT_NO_THROW(settings.close());
    EXPECT_FALSE(fs::exists(folder.path() / "Pavesca"));
}

}  // namespace
}  // namespace ruvelta::test
