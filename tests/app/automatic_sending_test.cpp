// The sending that starts by itself in the real program: a file that another program is still writing is never
// touched, and two copies of the program on one outbox, both with the choice on, post each line once.

#include "posted_lines.h"
#include "program_under_test.h"
#include "wait_for.h"

#include "app/application_window.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "platform/file_system.h"
#include "platform/work_paths.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace ruvelta::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program started on a desk whose choice to send by itself is on, with the server's address saved.
class AutomaticSending : public ::testing::Test {
protected:
    AutomaticSending()
    {
        storeServerAddress(server.baseUrl(), u"CLAVE-AUTO");
        std::ofstream(kSettingsFolder / L"envio-automatico", std::ios::binary) << "EnvioAutomatico=1\r\n";
        fs::create_directories(kWorkRoot / L"out");
        main = waitForMainWindow(program.emplace());
    }
    ~AutomaticSending() override
    {
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(program->waitForExit(30s), 0u);
    }

    FixedFolders fixed;
    LoopbackHttpServer server;
    std::optional<Program> program;  // started once its desk is ready
    HWND main = nullptr;
};

// Kredanto writing its export: the file open for writing, growing a line at a time, then held open without a
// change for longer than the program waits for a file to hold still, then closed.
TEST_F(AutomaticSending, AFileStillBeingWrittenIsSentOnlyOnceClosedAndSettledEveryLineOnce)
{
    ASSERT_NE(main, nullptr);
    const fs::path file = kWorkRoot / L"out" / L"cartera_0412.txt";
    HANDLE writing = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE);
    const std::string lines[] = {"R1,uno,\r\n", "R1,dos,\r\n", "R2,tres,\r\n", "R2,cuatro,\r\n"};
    for (const std::string& line : lines) {
        DWORD written = 0;
        WriteFile(writing, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        FlushFileBuffers(writing);
        std::this_thread::sleep_for(1s);
    }
    std::this_thread::sleep_for(8s);  // longer than the settle time, still open
    EXPECT_TRUE(server.requests().empty()) << "a file held open for writing was sent";
    EXPECT_TRUE(fs::exists(file));
    CloseHandle(writing);

    EXPECT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera_0412.txt"); }, 30s));
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 1}, {"dos", 1}, {"tres", 1}, {"cuatro", 1}}));
    EXPECT_NE(controlTextOf(activityLogOf(main))
                  .find(L" Envío automático, sin pulsar \"Enviar la cartera generada\": cartera_0412.txt"),
              std::wstring::npos);
}

// Two sessions of one desk each run a copy with the choice on. The second copy runs in this process, where the
// session's guard does not see it, with the program's own folders.
TEST_F(AutomaticSending, TwoCopiesWithTheChoiceOnPostEachLineOnce)
{
    ASSERT_NE(main, nullptr);
    {
        ApplicationWindow application(kApplicationTitle);
        TieMailSender here(application, WorkPaths::standard());
        for (int i = 0; i < 6; ++i) {
            const std::string name = "lote" + std::to_string(i);
            std::ofstream(kWorkRoot / L"out" / (name + ".txt"), std::ios::binary)
                << "R" << i << "," << name << "a,\r\nR" << i << "," << name << "b,\r\n";
            letWindowsRun(700ms);
        }
        EXPECT_TRUE(waitFor([&] { return fs::is_empty(kWorkRoot / L"out"); }, 60s));
        letWindowsRun(3s);
    }
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the quit the closed window asked for

    std::map<std::string, int> expected;
    for (int i = 0; i < 6; ++i)
        for (const char* half : {"a", "b"})
            expected["lote" + std::to_string(i) + half] = 1;
    EXPECT_EQ(postsByLine(server), expected);
    EXPECT_EQ(filesIn(kWorkRoot / L"send", L".txt").size(), 6u);
}

// The server is down when a file comes: the program says that it waits and when it tries again; a press of the button
// meanwhile tries at once, and the file goes whole from its first line, filed as sent.
TEST_F(AutomaticSending, AfterAnOutageItWaitsSayingUntilWhenAndAPressTriesAtOnce)
{
    ASSERT_NE(main, nullptr);
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    putInOutbox(L"cartera_0412.txt", "R1,uno,\r\nR1,dos,\r\n");
    const std::wstring waiting = L" !! Sin conexión con el servidor desde las ";
    ASSERT_TRUE(waitFor([&] { return controlTextOf(activityLogOf(main)).find(waiting) != std::wstring::npos; }, 60s));
    EXPECT_NE(controlTextOf(activityLogOf(main)).find(L": el envío automático lo intentará de nuevo a las "),
              std::wstring::npos);
    EXPECT_TRUE(fs::exists(kWorkRoot / L"out" / L"cartera_0412.txt"));

    pressButton(main, L"Enviar la cartera generada");
    EXPECT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera_0412.txt"); }, 30s));
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 2}, {"dos", 2}}));
    EXPECT_TRUE(fs::is_empty(kWorkRoot / L"err"));
}

// The server fails, then comes back: after its first wait (the program's own minute) the program sends the file
// again from its first line by itself and files it as sent.
TEST_F(AutomaticSending, AfterAnOutageTheFileIsSentAgainFromItsFirstLineByItself)
{
    ASSERT_NE(main, nullptr);
    server.queueReply(LoopbackHttpServer::successReply());
    server.queueReply(LoopbackHttpServer::reply(503, "busy"));
    putInOutbox(L"cartera_0412.txt", "R1,uno,\r\nR1,dos,\r\n");
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }, 60s));

    EXPECT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera_0412.txt"); }, 120s));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].body.substr(0, 24), "idruta=R1&rutanombre=uno");
    EXPECT_NE(requests[2].body.find("w_elimina=1"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(kWorkRoot / L"err"));
    // The line comes once the job has filed the file, so it may follow the move by a moment.
    EXPECT_TRUE(waitFor(
        [&] {
            return controlTextOf(activityLogOf(main))
                       .find(L" El servidor responde de nuevo: el envío automático se reanudó")
                != std::wstring::npos;
        },
        10s));
}

// A refusal stops it for a person: neither the refused file nor one that comes later is sent by itself.
TEST_F(AutomaticSending, ARefusalIsNotSentAgainByItself)
{
    ASSERT_NE(main, nullptr);
    server.queueReply(LoopbackHttpServer::reply(200, "[{\"Resultado\":\"2\"}]"));
    putInOutbox(L"cartera_0412.txt", "R1,uno,\r\n");
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }, 60s));
    putInOutbox(L"cartera_0413.txt", "R2,dos,\r\n");
    letWindowsRun(20s);  // longer than the settle time and the slow look
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(fs::exists(kWorkRoot / L"out" / L"cartera_0412.txt"));
    EXPECT_TRUE(fs::exists(kWorkRoot / L"out" / L"cartera_0413.txt"));
    EXPECT_TRUE(fs::is_empty(kWorkRoot / L"err"));
}

// Twenty loans of route R16, each named by its route name field (L01...), and written the way Kredanto wrote them:
// two opens seven seconds apart, the first ending in the middle of loan 11.
std::string loansOfR16()
{
    std::string bytes;
    for (int n = 1; n <= 20; ++n) {
        bytes += std::string("R16,L") + (n < 10 ? "0" : "") + std::to_string(n) + ",";
        for (int position = 2; position < 56; ++position)
            bytes += "c" + std::to_string(position) + ",";
        bytes += "\r\n";
    }
    return bytes;
}

void writeOpen(const fs::path& file, const std::string& bytes)
{
    HANDLE open = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(open, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(open);
}

TEST_F(AutomaticSending, AFileWrittenInTwoOpensSevenSecondsApartIsSentWholeOnce)
{
    ASSERT_NE(main, nullptr);
    const std::string whole = loansOfR16();
    const std::size_t cut = whole.find("R16,L11,") + 60;  // in the middle of loan 11
    const fs::path file = kWorkRoot / L"out" / L"cartera_r16.txt";
    writeOpen(file, whole.substr(0, cut));
    std::this_thread::sleep_for(7s);
    EXPECT_TRUE(server.requests().empty()) << "the first part went as if it were the whole file";
    writeOpen(file, whole.substr(cut));

    ASSERT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera_r16.txt"); }, 60s));
    std::map<std::string, int> everyLoanOnce;
    for (int n = 1; n <= 20; ++n)
        everyLoanOnce[std::string("L") + (n < 10 ? "0" : "") + std::to_string(n)] = 1;
    EXPECT_EQ(postsByLine(server), everyLoanOnce) << "a loan missing, twice, or a row of a cut line";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 20u);
    EXPECT_TRUE(requests[0].body.ends_with("&w_elimina=1")) << "the route is cleared by its first line";
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].body.ends_with("&w_elimina=0")) << "cleared again at line " << i + 1;
    EXPECT_EQ(readWholeFile((kWorkRoot / L"send" / L"cartera_r16.txt").u16string()), whole);
}

// A spreadsheet holds one portfolio file open: the file beside it goes, and the held one says why, once.
TEST_F(AutomaticSending, AFileHeldOpenDoesNotHoldAnotherBackAndSaysWhyOnce)
{
    ASSERT_NE(main, nullptr);
    const fs::path held = kWorkRoot / L"out" / L"cartera_0412.txt";
    writeOpen(held, "R1,uno,\r\n");
    HANDLE open = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    writeOpen(kWorkRoot / L"out" / L"cartera_0413.txt", "R2,dos,\r\n");

    EXPECT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera_0413.txt"); }, 30s));
    const std::wstring why = L" cartera_0412.txt está abierto en otro programa: se enviará cuando lo cierre";
    const auto timesSaid = [&] {
        const std::wstring log = controlTextOf(activityLogOf(main));
        std::size_t times = 0;
        for (auto at = log.find(why); at != std::wstring::npos; at = log.find(why, at + 1))
            ++times;
        return times;
    };
    EXPECT_TRUE(waitFor([&] { return timesSaid() == 1; }, 30s));
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(timesSaid(), 1u) << "said once";
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"dos", 1}}));

    CloseHandle(open);
    EXPECT_TRUE(waitFor([&] { return fs::exists(kWorkRoot / L"send" / L"cartera_0412.txt"); }, 30s));
    EXPECT_EQ(postsByLine(server), (std::map<std::string, int>{{"uno", 1}, {"dos", 1}}));
}

}  // namespace
}  // namespace ruvelta::test
