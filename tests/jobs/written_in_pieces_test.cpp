// A portfolio file that Kredanto writes in two opens, against the reference server: what the server stores for the
// route is every loan once, each row whole, whether the second open comes during the longer wait of a file that
// ends mid line or after its first part was filed as sent.

#include "job_test_support.h"
#include "server_process.h"

#include "jobs/outbox_readiness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;
using server::test::CommandResult;
using server::test::runServerCommand;
using server::test::ServerProcess;
using Clock = OutboxReadiness::Clock;

constexpr auto kSettle = 5s;
constexpr const char* kKey = "llave-r16";

// Loan n of route R16: 56 comma-terminated fields, the loan id P01... at position 7.
std::string loan(int n, const std::string& route = "R16")
{
    std::string line;
    for (int position = 0; position < 56; ++position) {
        std::string field = "c" + std::to_string(position);
        if (position == 0)
            field = route;
        else if (position == 7)
            field = (n < 10 ? "P0" : "P") + std::to_string(n);
        else if (position == 23)
            field = "Cliente " + std::to_string(n);
        line += field + ",";
    }
    return line;
}

std::string loans(int first, int last)
{
    std::string bytes;
    for (int n = first; n <= last; ++n)
        bytes += loan(n) + "\r\n";
    return bytes;
}

class WrittenInPiecesTest : public JobsTest {
protected:
    WrittenInPiecesTest()
    {
        const CommandResult added = runServerCommand({"add-company", "Demo", "--key-stdin", "--db", database()},
                                                     std::string(kKey) + "\n", temp.path());
        EXPECT_EQ(added.exitCode, 0) << added.err;
        reference.emplace(database(), temp.path());
        window.host = u"http://127.0.0.1:" + fromAscii(std::to_string(reference->port()));
        window.key = fromAscii(kKey);
    }
    ~WrittenInPiecesTest() override { reference->stop(); }

    std::string database() const { return (temp.path() / "server.sqlite").string(); }

    // The rows the server holds for the route: each row's loan id, "(sin campos)" for a row without its fields.
    std::vector<std::string> storedLoans(const std::string& route = "R16") const
    {
        const CommandResult listed =
            runServerCommand({"portfolio", "Demo", "--route", route, "--db", database()}, {}, temp.path());
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        std::vector<std::string> ids;
        for (const auto& row : nlohmann::json::parse(listed.out)) {
            const auto& fields = row.at("fields");
            const auto sent = [&](const char* name) { return fields.contains(name) && fields.at(name).is_string(); };
            ids.push_back(sent("notifsms") && sent("idvrem") ? fields.at("idvrem").get<std::string>() : "(sin campos)");
        }
        return ids;
    }

    static std::vector<std::string> loanIds(int first, int last)
    {
        std::vector<std::string> ids;
        for (int n = first; n <= last; ++n)
            ids.push_back((n < 10 ? "P0" : "P") + std::to_string(n));
        return ids;
    }

    // The first open's bytes, ending in the middle of loan 11, and the second open's.
    const std::string whole = loans(1, 20);
    const std::size_t cut = loans(1, 10).size() + loan(11).size() / 2;
    const std::string firstOpen = whole.substr(0, cut);
    const std::string secondOpen = whole.substr(cut);

    std::optional<ServerProcess> reference;
    OutboxReadiness outbox{paths.outbox, kSettle};
    const Clock::time_point start = Clock::now();
};

TEST_F(WrittenInPiecesTest, TheSecondOpenDuringTheLongerWaitMakesOneWholeFile)
{
    putOutbox("cartera_r16.txt", firstOpen);
    jobs.runWhenReady(outbox, start);
    EXPECT_EQ(jobs.runWhenReady(outbox, start + kSettle).outcome, std::nullopt) << "it ends mid line";
    putOutbox("cartera_r16.txt", whole);  // the second open, 7 s after the first
    EXPECT_EQ(jobs.runWhenReady(outbox, start + 7s).outcome, std::nullopt);
    EXPECT_EQ(jobs.runWhenReady(outbox, start + 12s).outcome, JobOutcome::done);

    EXPECT_EQ(storedLoans(), loanIds(1, 20));
    EXPECT_EQ(read("Ruvelta/send/cartera_r16.txt"), whole);
    EXPECT_EQ(server.requests().size(), 0u) << "everything went to the reference server";
}

// The writer took longer than the longer wait: the first part went as it was, and the rest came as a new file of
// the same name. It is joined to the part filed as sent and sent whole, so its first line clears the route once.
TEST_F(WrittenInPiecesTest, TheRestThatComesAfterTheFirstPartWasSentIsJoinedToIt)
{
    putOutbox("cartera_r16.txt", firstOpen);
    jobs.runWhenReady(outbox, start);
    const auto longWait = kSettle * OutboxReadiness::kLongWaitFactor;
    EXPECT_EQ(jobs.runWhenReady(outbox, start + longWait).outcome, JobOutcome::done);
    EXPECT_FALSE(exists("Ruvelta/out/cartera_r16.txt"));
    EXPECT_EQ(storedLoans().size(), 11u) << "the first ten and the cut one";

    window.log.clear();
    putOutbox("cartera_r16.txt", secondOpen);
    const auto later = start + longWait + 10s;
    jobs.runWhenReady(outbox, later);
    EXPECT_EQ(jobs.runWhenReady(outbox, later + kSettle).outcome, JobOutcome::done);

    EXPECT_EQ(storedLoans(), loanIds(1, 20)) << "every loan once, none cut";
    EXPECT_EQ(read("Ruvelta/send/cartera_r16.txt"), whole);
    EXPECT_FALSE(exists("Ruvelta/out/cartera_r16.txt"));
    const std::string joined = std::string(kDate)
        + " cartera_r16.txt sigue al archivo del mismo nombre ya enviado, que terminaba a media línea: se une a él y "
          "se envía entero otra vez";
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), joined), 1) << ::testing::PrintToString(window.log);
}

// What is no rest of the sent copy is never joined to it: a new export of the same name after a file whose last
// line was whole but had no line end, one with a byte order mark, one that would make the cut line too long.
TEST_F(WrittenInPiecesTest, AFileThatDoesNotCarryTheCutLineOnIsSentOnItsOwn)
{
    const std::string wholeWithoutLastEnd = whole.substr(0, whole.size() - 2);
    const struct {
        const char* name;
        std::string sentCopy;
        std::string outboxFile;
        std::vector<std::string> stored;
    } cases[] = {
        {"a new export after a whole last line without its end", wholeWithoutLastEnd, loans(1, 5), loanIds(1, 5)},
        {"a new export after a cut line", firstOpen, loans(1, 5), loanIds(1, 5)},
        {"a rest with a byte order mark, which starts a text of its own", firstOpen, "\xEF\xBB\xBF" + secondOpen,
         loanIds(12, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp.write("Ruvelta/send/cartera_r16.txt", c.sentCopy);
        putOutbox("cartera_r16.txt", c.outboxFile);
        window.log.clear();
        EXPECT_EQ(jobs.runWithJobLock(SyncJobs::Job::portfolio), JobOutcome::done);
        EXPECT_EQ(read("Ruvelta/send/cartera_r16.txt"), c.outboxFile);
        EXPECT_EQ(window.log[0], "...Procesando archivo: cartera_r16.txt") << "nothing joined";
        EXPECT_EQ(storedLoans(), c.stored);
    }
}

}  // namespace
}  // namespace ruvelta::test
