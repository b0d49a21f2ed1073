// Receipts downloaded by the desktop program: each handed over once.

#include "server_fixture.h"

#include "store.h"

#include <sqlite3.h>

namespace ruvelta::server::test {
namespace {

// The UTF-8 byte order mark. It opens a body that carries receipts; when there are none the body
// is fully empty, without the mark.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

class ReceiptsTest : public ServerTest {
protected:
    // Receipts come either as arguments after the company or, when only the company is given, one
    // per line from the input. A failed ASSERT here ends this helper but not the calling test,
    // which goes on with the failure recorded.
    void addReceipts(std::vector<std::string> arguments, const std::string& input = {}) const
    {
        arguments.insert(arguments.begin(), "add-receipts");
        const CommandResult result = admin(arguments, input);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // With processed "1" the download marks the receipts as handed over; with "0" it leaves them
    // pending.
    HttpAnswer download(std::string_view key, std::string_view processed = "1") const
    {
        return roundTrip(port(), receiptsGet(port(), key, processed));
    }
};

TEST_F(ReceiptsTest, ReceiptsAreHandedOverOnce)
{
    addReceipts({"Demo", "R1|100.00|José Pérez", "R2|50.00"});
    addReceipts({"Otra", "O1"});

    const HttpAnswer first = download(kDemoKey);
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, std::string(kBom) + "R1|100.00|José Pérez;R2|50.00");
    EXPECT_EQ(first.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(first.header("cache-control"), "no-store, no-cache");

    // Having nothing left to hand over is a normal answer, 200 with an empty body, not an error.
    const HttpAnswer second = download(kDemoKey);
    EXPECT_EQ(second.status, 200u);
    EXPECT_EQ(second.body, "");

    // The blank line is skipped and the carriage return before the last newline is dropped, so
    // this input makes two receipts, R3 and R4.
    addReceipts({"Demo"}, "R3\n\nR4\r\n");
    EXPECT_EQ(download(kDemoKey).body, std::string(kBom) + "R3;R4");
    EXPECT_EQ(download(kOtherKey).body, std::string(kBom) + "O1") << "another company's receipts are its own";

    const nlohmann::json stored = list({"receipts", "Demo"});
    // R1 to R4: receipts stay stored after the download, only marked with the time. O1 belongs to
    // the other company and is not listed.
    ASSERT_EQ(stored.size(), 4u);
    for (const auto& receipt : stored)
        EXPECT_FALSE(receipt["handed_over_at"].is_null()) << receipt["text"];
}

TEST_F(ReceiptsTest, WithoutProcessedTheReceiptsAreOnlyShown)
{
    // An empty argument, unlike a blank input line, is a receipt with no text. It shows in the
    // body as the bare ';' after R1.
    addReceipts({"Demo", "R1", ""});
    EXPECT_EQ(download(kDemoKey, "0").body, std::string(kBom) + "R1;");
    EXPECT_EQ(download(kDemoKey, "0").body, std::string(kBom) + "R1;");
    EXPECT_EQ(download(kDemoKey, "1").body, std::string(kBom) + "R1;");
    // Showing covers pending receipts only, so nothing appears once the download before it has
    // claimed them.
    EXPECT_EQ(download(kDemoKey, "0").body, "");
}

TEST_F(ReceiptsTest, UnknownOrEmptyKeyIsForbiddenAndHandsNothingOver)
{
    addReceipts({"Demo", "R1"});
    for (const char* key : {"", "wrong-key-999", "demo-key-000"}) {
        SCOPED_TRACE(key);
        const HttpAnswer answer = download(key);
        EXPECT_EQ(answer.status, 403u);
        EXPECT_EQ(answer.body.find("R1"), std::string::npos);
    }
    // R1 is still pending after the three refusals, so a wrong key uses nothing up.
    EXPECT_EQ(download(kDemoKey).body, std::string(kBom) + "R1");
}

TEST_F(ReceiptsTest, EachHandOverIsABatchThatCanBePutBackInTheQueue)
{
    addReceipts({"Demo", "R1", "R2"});
    ASSERT_EQ(download(kDemoKey).body, std::string(kBom) + "R1;R2");
    addReceipts({"Demo", "R3"});
    ASSERT_EQ(download(kDemoKey).body, std::string(kBom) + "R3");
    EXPECT_EQ(download(kDemoKey).body, "") << "an empty download is no batch";

    const nlohmann::json receipts = list({"receipts", "Demo"});
    const nlohmann::json batches = list({"batches", "Demo"});
    ASSERT_EQ(batches.size(), 2u);
    // A batch lists its receipts by id, oldest first, and holds only those claimed in its own
    // download: R1 and R2 here, R3 in the next.
    EXPECT_EQ(batches[0]["receipts"], nlohmann::json::array({receipts[0]["id"], receipts[1]["id"]}));
    EXPECT_EQ(batches[1]["receipts"], nlohmann::json::array({receipts[2]["id"]}));
    for (const auto& batch : batches) {
        EXPECT_FALSE(batch["handed_over_at"].get<std::string>().empty());
        EXPECT_TRUE(batch["requeued_at"].is_null());
    }
    EXPECT_EQ(list({"batches", "Otra"}), nlohmann::json::array());

    const std::string first = std::to_string(batches[0]["id"].get<std::int64_t>());
    const CommandResult requeued = admin({"requeue-batch", first});
    ASSERT_EQ(requeued.exitCode, 0) << requeued.err;
    // Only the first batch returns to the queue; R3, from the second, stays handed over.
    EXPECT_EQ(download(kDemoKey).body, std::string(kBom) + "R1;R2");
    EXPECT_EQ(download(kDemoKey).body, "");

    const nlohmann::json after = list({"batches", "Demo"});
    // The requeued batch stays in the list with its time set, and the repeated download adds a
    // third with the same receipt ids.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_FALSE(after[0]["requeued_at"].is_null());
    EXPECT_EQ(after[2]["receipts"], batches[0]["receipts"]) << "handed over again as a batch of its own";

    const CommandResult twice = admin({"requeue-batch", first});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_FALSE(twice.err.empty());
    EXPECT_EQ(download(kDemoKey).body, "") << "a batch goes back to the queue once";
}

// Works on Store directly, without a server, because a release is the step for a reply that never
// left it.
TEST(ReceiptStore, ReleasedBatchIsForgottenAndItsReceiptsHandedOverAgain)
{
    ruvelta::test::TempFolder folder;
    Store store(folder.path() / "store.sqlite");
    const CompanyId company = store.addCompany("Demo", kDemoKey);
    store.addReceipts(company, {"R1", "R2"});

    const auto claimed = store.claimPendingReceipts(company);
    ASSERT_TRUE(claimed);
    ASSERT_EQ(claimed->receipts.size(), 2u);
    // A claim takes everything pending at once, so a second one finds nothing and returns no
    // batch.
    EXPECT_FALSE(store.claimPendingReceipts(company));

    store.releaseBatch(claimed->id);
    // Unlike a requeued batch, a released one leaves no trace in the list.
    EXPECT_TRUE(store.batches(company).empty());
    const auto again = store.claimPendingReceipts(company);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->receipts.size(), 2u);
    EXPECT_EQ(again->receipts[0].text, "R1");
    EXPECT_EQ(again->receipts[1].text, "R2");
}

TEST(ReceiptStore, DatabaseFromBeforeBatchesOpensAndKeepsItsReceipts)
{
    ruvelta::test::TempFolder folder;
    const auto file = folder.path() / "store.sqlite";
    CompanyId company = 0;
    {
        // The inner scope closes this store before the file is altered through a separate
        // connection below.
        Store store(file);
        company = store.addCompany("Demo", kDemoKey);
        store.addReceipts(company, {"R1", "R2"});
        // Marks R1 and R2 as handed over; R3, added afterwards, stays pending. The old file thus
        // holds both kinds of receipt.
        store.claimPendingReceipts(company);
        store.addReceipts(company, {"R3"});
    }
    {
        // Back to the first schema: the same tables without the batches.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // The version number goes back together with the tables, so that the file agrees with
        // itself as a first-schema database.
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE batch_receipts; DROP TABLE batches; PRAGMA user_version = 1", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Opening has to bring the batch tables back, since the calls below read and write them.
    Store store(file);
    const std::vector<Receipt> receipts = store.receipts(company);
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_TRUE(receipts[0].handedOverAt);
    EXPECT_FALSE(receipts[2].handedOverAt);
    // R1 and R2 keep their hand-over time but belong to no batch, so they cannot be requeued.
    EXPECT_TRUE(store.batches(company).empty());
    const auto claimed = store.claimPendingReceipts(company);
    ASSERT_TRUE(claimed);
    // Only R3 is claimed: the upgrade did not make the older receipts pending again.
    ASSERT_EQ(claimed->receipts.size(), 1u);
    EXPECT_EQ(store.batches(company).size(), 1u);
}

}  // namespace
}  // namespace ruvelta::server::test
