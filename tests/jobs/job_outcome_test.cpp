// What a job returns as its outcome, for the window and its notice: every failure that the log reports in the
// user's words is also a failed outcome, whatever its wording.

#include "job_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace ruvelta::test {
namespace {

// Declared ahead because the two types need each other: OutcomeCase names the fixture in its
// arrange function, and the fixture takes OutcomeCase as its parameter type.
class JobOutcomeTest;

struct OutcomeCase {
    const char* name;
    // Prepares files, replies or flags on the fixture just before the job runs; an empty function
    // leaves the work folders without files and the server with its default reply.
    std::function<void(JobOutcomeTest&)> arrange;
    SyncJobs::Job job;
    JobOutcome expected;
};

// The public methods are there for the arrange functions: those are lambdas outside the class, and
// the members inherited from JobsTest are protected.
class JobOutcomeTest : public JobsTest, public ::testing::WithParamInterface<OutcomeCase> {
public:
    void putOutboxFile(const std::string& name, const std::string& bytes) { putOutbox(name, bytes); }
    void queue(const ScriptedReply& reply) { server.queueReply(reply); }
    // Points the window at a port whose server has already shut down, so that the connection
    // itself fails. A reply with status 500 is the other kind of failure, where a server does
    // answer.
    void serverGone() { window.host = closedPortUrl(); }
    void abortEarlier() { jobs.aborta = true; }
};

TEST_P(JobOutcomeTest, IsWhatTheLogReports)
{
    GetParam().arrange(*this);
    // Goes through runWithJobLock as a button press does, since the click methods called directly
    // do not hand back the outcome compared here.
    EXPECT_EQ(jobs.runWithJobLock(GetParam().job), GetParam().expected);
}

// One line means one request, so a single queued reply decides how the whole job ends.
const std::string kPortfolio = crlfFile({"R1,uno,"});
const std::string kDesigns = crlfFile({"A,\"a\",", "b;"});

INSTANTIATE_TEST_SUITE_P(
    EveryJob, JobOutcomeTest,
    ::testing::Values(
        OutcomeCase{"portfolio_sent", [](auto& t) { t.putOutboxFile("cartera.txt", kPortfolio); },
                    SyncJobs::Job::portfolio, JobOutcome::done},
        OutcomeCase{"empty_outbox", [](auto&) {}, SyncJobs::Job::portfolio, JobOutcome::done},
        OutcomeCase{"portfolio_line_refused",
                    [](auto& t) {
                        t.putOutboxFile("cartera.txt", kPortfolio);
                        t.queue(LoopbackHttpServer::reply(200, "[{\"Resultado\":\"0\"}]"));
                    },
                    SyncJobs::Job::portfolio, JobOutcome::failed},
        OutcomeCase{"portfolio_server_unreachable",
                    [](auto& t) {
                        t.putOutboxFile("cartera.txt", kPortfolio);
                        t.serverGone();
                    },
                    SyncJobs::Job::portfolio, JobOutcome::failed},
        OutcomeCase{"portfolio_file_without_lines", [](auto& t) { t.putOutboxFile("cartera.txt", ""); },
                    SyncJobs::Job::portfolio, JobOutcome::failed},
        // The sticky flag of an earlier failure stops this run before it sends anything: still a failure.
        OutcomeCase{"portfolio_after_an_earlier_failure",
                    [](auto& t) {
                        t.putOutboxFile("cartera.txt", kPortfolio);
                        t.abortEarlier();
                    },
                    SyncJobs::Job::portfolio, JobOutcome::failed},
        OutcomeCase{"designs_sent", [](auto& t) { t.putOutboxFile("TICKETS_TESMORA.txt", kDesigns); },
                    SyncJobs::Job::designs, JobOutcome::done},
        // Filed as invalid, and the flag left alone: the dated line alone says the job failed.
        OutcomeCase{"designs_file_without_records", [](auto& t) { t.putOutboxFile("TICKETS_TESMORA.txt", ""); },
                    SyncJobs::Job::designs, JobOutcome::failed},
        OutcomeCase{"designs_server_unreachable",
                    [](auto& t) {
                        t.putOutboxFile("TICKETS_TESMORA.txt", kDesigns);
                        t.serverGone();
                    },
                    SyncJobs::Job::designs, JobOutcome::failed},
        OutcomeCase{"receipts_downloaded", [](auto& t) { t.queue(LoopbackHttpServer::reply(200, "A;B;C")); },
                    SyncJobs::Job::receipts, JobOutcome::done},
        OutcomeCase{"receipts_server_error", [](auto& t) { t.queue(LoopbackHttpServer::reply(500, "no")); },
                    SyncJobs::Job::receipts, JobOutcome::failed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvelta::test
