// The record the sessions of a desk share: what it writes it reads back, and what anyone else wrote into it reads
// as no record, never as a half-understood one.

#include "job_test_support.h"

#include "jobs/sending_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;

// Gives the tests a record with six fields set, for the exact text, the round trips and the
// replacement on disk. The two sent versions take in a name with a space, a size of zero and a
// negative second number.
SendingRecord fullRecord()
{
    SendingRecord record;
    record.refused = true;
    record.failedTries = 3;
    record.nextTry = SendingRecord::Clock::time_point(123456789ms);
    record.outageSince = u"02:14";
    record.fileInHand = u"cartera_ñ.txt";
    record.sentNotFiled = {{u"a.txt", {10, 1234}}, {u"b c.txt", {0, -5}}};
    return record;
}

TEST(SendingRecord, ReadsBackWhatItWrites)
{
    // The default record makes the round trip as well, so a record with nothing set must read back
    // as equal, not only a full one.
    for (const SendingRecord& record : {SendingRecord{}, fullRecord()}) {
        const std::string text = sendingRecordText(record);
        EXPECT_EQ(parseSendingRecord(text), record) << text;
    }
    // Pins the exact bytes, because records already on disk must stay readable: CRLF line ends,
    // the file name in UTF-8 (ñ is C3 B1) and the time point as a plain count, 123456789ms giving
    // 123456789.
    EXPECT_EQ(sendingRecordText(fullRecord()),
              "Ruvelta envio automatico 1\r\nrechazo=1\r\nintentos=3\r\nsiguiente=123456789\r\ndesde=02:14\r\n"
              "archivo=cartera_\xC3\xB1.txt\r\nenviado=10,1234,a.txt\r\nenviado=0,-5,b c.txt\r\n");
}

TEST(SendingRecord, AnythingItDidNotWriteReadsAsNoRecord)
{
    const std::string good = sendingRecordText(fullRecord());
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another first line", "Ruvelta envio automatico 2\r\nrechazo=1\r\n"},
        {"no line end", "Ruvelta envio automatico 1"},
        {"an unknown key", "Ruvelta envio automatico 1\r\nrechazo=1\r\notra=1\r\n"},
        {"a refusal neither 0 nor 1", "Ruvelta envio automatico 1\r\nrechazo=si\r\n"},
        {"tries not a number", "Ruvelta envio automatico 1\r\nintentos=3x\r\n"},
        {"negative tries", "Ruvelta envio automatico 1\r\nintentos=-1\r\n"},
        {"a try time too large", "Ruvelta envio automatico 1\r\nsiguiente=99999999999999999999999\r\n"},
        {"no clock time", "Ruvelta envio automatico 1\r\ndesde=2:14pm\r\n"},
        {"a path for a name", "Ruvelta envio automatico 1\r\narchivo=..\\..\\Windows\\win.ini\r\n"},
        {"a name with a control character", "Ruvelta envio automatico 1\r\narchivo=a\tb.txt\r\n"},
        {"a sent version without its name", "Ruvelta envio automatico 1\r\nenviado=10,1234,\r\n"},
        {"a sent version with a bad size", "Ruvelta envio automatico 1\r\nenviado=diez,1234,a.txt\r\n"},
        {"bare line feeds", "Ruvelta envio automatico 1\nrechazo=1\n"},
        {"cut short", good.substr(0, good.size() - 5)},
        {"a NUL inside", "Ruvelta envio automatico 1\r\nrechazo=1\0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison covers the whole record. Where a good rechazo=1 comes before an unknown
        // key, the value already read must be dropped too, or the result would differ from the
        // default.
        EXPECT_EQ(parseSendingRecord(c.text), SendingRecord{});
    }
}

TEST(SendingRecord, KeepsAtMostSoManySentVersions)
{
    // Goes ten entries past the limit. The surplus is cut off and the record still counts, unlike
    // the malformed texts above; only the number kept is checked, not which ones.
    std::string text = "Ruvelta envio automatico 1\r\n";
    for (std::size_t i = 0; i < kMostSentVersionsKept + 10; ++i)
        text += "enviado=1,1,f" + std::to_string(i) + ".txt\r\n";
    EXPECT_EQ(parseSendingRecord(text).sentNotFiled.size(), kMostSentVersionsKept);
}

TEST(SendingRecord, AFileTooLargeOrMissingIsNoRecordAndAWriteReplacesWhatWasThere)
{
    TempFolder temp;
    const std::u16string path = (temp.path() / "estado").u16string();
    EXPECT_EQ(loadSendingRecord(path), SendingRecord{});

    // A valid record stands at the front, so a loader that ignored the size and kept the good
    // lines would be caught.
    temp.write("estado", sendingRecordText(fullRecord()) + std::string(64 * 1024, '#'));
    EXPECT_EQ(loadSendingRecord(path), SendingRecord{}) << "never read whole";

    // Saves over the oversized file just rejected. Had old bytes stayed behind the new text, the
    // next load would not give the full record.
    saveSendingRecord(path, fullRecord());
    EXPECT_EQ(loadSendingRecord(path), fullRecord());
}

}  // namespace
}  // namespace ruvelta::test
