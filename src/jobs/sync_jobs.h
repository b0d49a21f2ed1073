#pragma once
// The three synchronisation jobs and the state they share while the program runs.

#include "exchange/form_client.h"
#include "jobs/job_window.h"
#include "platform/text_file.h"
#include "platform/work_paths.h"

#include <string>

namespace ruvelta {

class SyncJobs {
public:
    SyncJobs(JobWindow& window, FormClient& IdHTTP1, WorkPaths paths);

    // Button handlers.
    void btnCarteraClick();
    void btnEnviarTicketsClick();
    void btnRecibirRecibosClick();

    // Sticky failure state of both uploads: once set, nothing more is sent until the program restarts.
    bool aborta = false;
    // Route id of the previous portfolio line of the file in hand.
    std::u16string w_idruta;

    // (the runner, the line uploaders and putResultado are declared here by the jobs that need them)

private:
    JobWindow& window_;
    FormClient& IdHTTP1_;
    WorkPaths paths_;
};

// Regroups the design file's lines into one record per design.
Lines PreparaLineasTexto(const Lines& StrCFG);

// Rewrites a text file so that every occurrence of textToFind becomes a line break.
void AcomodaFileRecibos(const std::u16string& fileName, std::u16string_view textToFind);

}  // namespace ruvelta
