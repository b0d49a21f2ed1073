#pragma once
// What the job tests share: a window that records what the jobs show, and a fixture with real work folders under
// a temporary root and a real HTTP server on loopback.

#include "exchange/form_client.h"
#include "jobs/job_window.h"
#include "jobs/sync_jobs.h"
#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/work_paths.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ruvelta::test {

// Log lines are kept as UTF-8 so that expectations read as plain string literals.
class RecordingWindow : public JobWindow {
public:
    std::vector<std::string> log;
    std::vector<std::string> supportNotes;  // lines for the log file only
    std::vector<int> progress;
    std::u16string key = u"CLAVE123";
    std::u16string host;
    int failProgressAt = -1;       // a setProgress with this value throws, to stand for a failing window
    int waits = 0;                 // calls that let the window breathe while a job waited
    std::function<void()> onWait;  // what else happens on the desk while a job waits

    void appendLog(std::u16string_view line) override { log.push_back(toUtf8(line)); }
    void noteForSupport(std::u16string_view line) override { supportNotes.push_back(toUtf8(line)); }
    std::u16string datedPrefix() override { return u"15/12/2026"; }
    void setProgress(int position) override
    {
        if (position == failProgressAt)
            throw std::runtime_error("progress bar gone");
        progress.push_back(position);
    }
    std::u16string companyKey() override { return key; }
    std::u16string storedHost() override { return host; }
    void keepResponsive() override
    {
        ++waits;
        if (onWait)
            onWait();
    }
};

// What the four work folders hold, each as the sorted names of what is in it (a folder as "name/", the files in it as
// "name/file"): tests compare the whole state at once, so a file that lands where it should not fails them too.
struct WorkFolders {
    std::vector<std::string> out{}, send{}, err{}, in{};
    bool operator==(const WorkFolders&) const = default;
};

inline std::vector<std::string> namesUnder(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(folder))
        return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(toUtf8(entry.path().lexically_relative(folder).generic_u16string())
                        + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// What the work folders under root (a temporary folder standing for c:\) hold.
inline WorkFolders workFoldersUnder(const std::filesystem::path& root)
{
    const std::filesystem::path work = root / "Ruvelta";
    return {namesUnder(work / "out"), namesUnder(work / "send"), namesUnder(work / "err"), namesUnder(work / "in")};
}

inline void PrintTo(const WorkFolders& folders, std::ostream* out)
{
    for (const auto& [name, names] : {std::pair{"out", &folders.out}, std::pair{"send", &folders.send},
                                      std::pair{"err", &folders.err}, std::pair{"in", &folders.in}}) {
        *out << name << ": {";
        for (std::size_t i = 0; i < names->size(); ++i)
            *out << (i ? ", " : "") << '"' << (*names)[i] << '"';
        *out << "} ";
    }
}

inline constexpr const char* kDate = "15/12/2026";
inline const std::vector<std::string> kBanner = {
    "-------------------------------------",
    " PROCESO DE SINCRONIZACIÓN CONCLUÍDO",
    "-------------------------------------",
};

class JobsTest : public ::testing::Test {
protected:
    JobsTest() : paths(WorkPaths::under(temp.u16())), jobs(window, client, paths)
    {
        for (const char* folder : {"Ruvelta/out", "Ruvelta/send", "Ruvelta/err", "Ruvelta/in", "Pavesca"})
            std::filesystem::create_directories(temp.path() / folder);
        window.host = server.baseUrl();
    }

    void putOutbox(const std::string& name, const std::string& bytes) { temp.write("Ruvelta/out/" + name, bytes); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(temp.path() / relative); }
    WorkFolders folders() const { return workFoldersUnder(temp.path()); }
    std::string read(const std::string& relative) const { return temp.read(relative); }

    std::vector<std::string> bodies() const
    {
        std::vector<std::string> result;
        for (const RecordedRequest& request : server.requests())
            result.push_back(request.body);
        return result;
    }

    TempFolder temp;
    WorkPaths paths;
    LoopbackHttpServer server;
    RecordingWindow window;
    FormClient client;
    SyncJobs jobs;
};

// Lines joined into a file's bytes, each followed by CR LF.
inline std::string crlfFile(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// The message of the Error that action throws, or a note that it threw none.
inline std::string errorMessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return toUtf8(error.message());
    }
    return "(no error)";
}

// A base URL on which nothing listens any more.
inline std::u16string closedPortUrl()
{
    LoopbackHttpServer gone;
    return gone.baseUrl();
}

// Appends the items of b to a: for expected logs made of pieces.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace ruvelta::test
