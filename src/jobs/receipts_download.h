#pragma once
// The receipts job: fetch what the collectors reported into the inbox, one piece of the reply per line.

#include "exchange/form_client.h"
#include "jobs/job_window.h"
#include "net/url_download.h"
#include "platform/text_file.h"
#include "platform/work_paths.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ruvelta {

class ReceiptsDownload {
public:
    ReceiptsDownload(JobWindow& window, FormClient& client, WorkPaths paths, HttpLimits limits);

    // Downloads the receipts and puts them over the receipts file. Every failure is reported in the log: false then.
    bool run();

    // At the end of the session in the middle of the download: keeps what it has received so far, and says where
    // and that it is not to be applied. None when no download is being written or nothing arrived.
    std::optional<std::u16string> keepWhatArrived();

private:
    // The download's dated file, or none when the download failed (reported, with where its received bytes are
    // kept).
    std::optional<std::u16string> downloadReceipts();
    void reportReceiptsFailure(const std::exception& failure);
    void logFailure(std::u16string_view message);
    // Keeps the bytes of a cut reply under a dated name that says they are incomplete; none when nothing arrived.
    std::optional<std::u16string> keepCutReceipts(NewFile& file);
    // "los N bytes que llegaron se guardaron en ..." and that they are not to be applied as they stand.
    std::u16string keptIncompleteText(const std::u16string& kept, std::uint64_t size) const;
    bool putReceiptsInPlace(const std::u16string& downloaded);
    std::optional<std::u16string> keepEarlierReceipts();  // where the earlier receipts file was copied, if it was
    void removeOldCopies();

    JobWindow& window_;
    FormClient& client_;
    WorkPaths paths_;
    HttpLimits receiptsLimits_;
    NewFile* receiptsInHand_ = nullptr;  // the download being written
    bool failed_ = false;                // the run in hand reported a failure
};

// Rewrites a text file so that every occurrence of textToFind (letter case ignored) becomes a line break, calling
// betweenPieces after each piece of the file.
void AcomodaFileRecibos(const std::u16string& fileName, std::u16string_view textToFind,
                        const BetweenPieces& betweenPieces = {});

// The receipts request for a host and company key: the key goes percent-encoded, so nothing in it can change the
// query's shape. With an empty key it is also the URL that may be shown.
std::u16string receiptsUrl(std::u16string_view host, std::u16string_view key);

}  // namespace ruvelta
