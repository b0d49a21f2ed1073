// Receipts downloaded by the desktop program: each handed over once.

#include "server_fixture.h"

#include "store.h"

namespace ruvelta::server::test {
namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

class ReceiptsTest : public ServerTest {
protected:
    void addReceipts(std::vector<std::string> arguments, const std::string& input = {}) const
    {
        arguments.insert(arguments.begin(), "add-receipts");
        const CommandResult result = admin(arguments, input);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    HttpAnswer download(std::string_view key, std::string_view processed = "1") const
    {
        return roundTrip(port(), receiptsGet(port(), key, processed));
    }
};

TEST_F(ReceiptsTest, ReceiptsAreHandedOverOnce)
{
    addReceipts({"Demo", "R1|100.00|José Pérez", "R2|50.00"});
    addReceipts({"Otra", "O1"});

    const HttpAnswer first = download(demoKey);
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.body, std::string(bom) + "R1|100.00|José Pérez;R2|50.00");
    EXPECT_EQ(first.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(first.header("cache-control"), "no-store, no-cache");

    const HttpAnswer second = download(demoKey);
    EXPECT_EQ(second.status, 200u);
    EXPECT_EQ(second.body, "");

    addReceipts({"Demo"}, "R3\n\nR4\r\n");
    EXPECT_EQ(download(demoKey).body, std::string(bom) + "R3;R4");
    EXPECT_EQ(download(otherKey).body, std::string(bom) + "O1") << "another company's receipts are its own";

    const nlohmann::json stored = list({"receipts", "Demo"});
    ASSERT_EQ(stored.size(), 4u);
    for (const auto& receipt : stored)
        EXPECT_FALSE(receipt["handed_over_at"].is_null()) << receipt["text"];
}

TEST_F(ReceiptsTest, WithoutProcessedTheReceiptsAreOnlyShown)
{
    addReceipts({"Demo", "R1", ""});
    EXPECT_EQ(download(demoKey, "0").body, std::string(bom) + "R1;");
    EXPECT_EQ(download(demoKey, "0").body, std::string(bom) + "R1;");
    EXPECT_EQ(download(demoKey, "1").body, std::string(bom) + "R1;");
    EXPECT_EQ(download(demoKey, "0").body, "");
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
    EXPECT_EQ(download(demoKey).body, std::string(bom) + "R1");
}

TEST(ReceiptStore, ReleasedReceiptsAreHandedOverAgain)
{
    ruvelta::test::TempFolder folder;
    Store store(folder.path() / "store.sqlite");
    const CompanyId company = store.addCompany("Demo", demoKey);
    store.addReceipts(company, {"R1", "R2"});

    const std::vector<Receipt> claimed = store.claimPendingReceipts(company);
    ASSERT_EQ(claimed.size(), 2u);
    EXPECT_TRUE(store.claimPendingReceipts(company).empty());

    store.releaseReceipts({claimed[0].id, claimed[1].id});
    const std::vector<Receipt> again = store.claimPendingReceipts(company);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].text, "R1");
    EXPECT_EQ(again[1].text, "R2");
}

}  // namespace
}  // namespace ruvelta::server::test
