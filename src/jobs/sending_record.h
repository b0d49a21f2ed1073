#pragma once
// The record that the sessions of one desk share about their sending by itself, so that they decide as one: an
// outage that one of them waits out for all, a refusal that waits for a person, the files whose every line the
// server took but that could not be moved to the sent folder. It is read and written only under the machine-wide
// job lock. Every user of the desk may write the folder it lives in, so what is read is taken as untrusted: a
// bounded size, known keys only, numbers and names checked; anything else reads as no record.

#include "platform/file_system.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ruvelta {

struct SendingRecord {
    using Clock = std::chrono::steady_clock;

    // A version of a file whose every line was taken.
    struct SentVersion {
        std::u16string name;
        FileStamp stamp;
        bool operator==(const SentVersion&) const = default;
    };

    // A record was refused: nothing goes by itself until a person acts.
    bool refused = false;
    // The server could not be reached: the tries that failed since, and when the next one is due on the monotonic
    // clock, which every session of the computer shares.
    int failedTries = 0;
    std::optional<Clock::time_point> nextTry;
    std::u16string outageSince;  // "02:14", local time of the first failure
    std::u16string fileInHand;   // the file being sent when the server was lost
    std::vector<SentVersion> sentNotFiled;

    bool operator==(const SendingRecord&) const = default;
};

// At most this many sent versions are kept; the oldest goes first.
inline constexpr std::size_t kMostSentVersionsKept = 32;

// The record's text, and the record a text holds (an empty one for anything not written by sendingRecordText).
std::string sendingRecordText(const SendingRecord& record);
SendingRecord parseSendingRecord(std::string_view text);

// The record in the file; an empty one when there is none, or it is too large, unreadable or not understood.
SendingRecord loadSendingRecord(const std::u16string& path);
// Writes the record whole, through a new file moved over the old one (so a link put in its place is replaced, not
// followed). Throws Error when it cannot.
void saveSendingRecord(const std::u16string& path, const SendingRecord& record);

}  // namespace ruvelta
