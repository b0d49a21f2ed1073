#pragma once
// When what Kredanto leaves in the outbox is complete, for the sending that starts by itself: a file is ready once
// its size and last write have held for a settle time and no other program holds it open for writing, so a file
// still being written is never touched. A file whose last line has no line end may be one that its writer left
// half-way to write the rest later: it waits longer.

#include "platform/file_system.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvelta {

// The names in the outbox that each upload takes: the portfolio job takes every .txt, the design file included.
inline constexpr std::u16string_view kPortfolioFiles = u"*.txt";
inline constexpr std::u16string_view kDesignFile = u"TICKETS_TESMORA.txt";

// Why a file that is not ready waits, when that is more than the settle time that every file waits.
struct FileWait {
    enum class Why {
        heldOpen,       // another program holds it open for writing
        keepsChanging,  // it has not held still for the settle time in a long while
        lastLineOpen,   // it ends in the middle of a line: its writer may not have finished it
    };
    std::u16string name;
    Why why;
    bool operator==(const FileWait&) const = default;
};

// What the outbox is ready for, as last seen.
struct OutboxVerdict {
    enum class Next { nothing, designs, portfolio };
    Next next = Next::nothing;
    // What the next job takes: the design file, or every portfolio file; each as it was when found ready.
    std::vector<std::u16string> files;
    std::map<std::u16string, FileStamp> stamps;
    // Ready files with no line, which a job would take as invalid: they wait for the user, and every portfolio file
    // with them. Only those not reported before, each once for as long as it stays as it is.
    std::vector<std::u16string> newlyWaitingForUser;
    bool waitsForUser = false;
    // The files that wait for more than the settle time, and why; and those of them not told before, each once for
    // as long as it waits so.
    std::vector<FileWait> waits;
    std::vector<FileWait> newlyWaiting;
    // Files the next job takes though their last line has no line end: they held still for the longer wait.
    std::vector<std::u16string> goAsTheyAre;
    // A file is still settling or being written: when to look again. None when nothing is pending.
    std::optional<std::chrono::steady_clock::duration> lookAgainIn;
};

// "cartera_0412.txt está abierto en otro programa", and the like: why the file waits, for the log and the tray.
std::u16string whyItWaits(const FileWait& wait, std::chrono::steady_clock::duration settle);
// "5 segundos", "1 segundo".
std::u16string secondsText(std::chrono::steady_clock::duration duration);

class OutboxReadiness {
public:
    using Clock = std::chrono::steady_clock;

    OutboxReadiness(std::u16string outbox, Clock::duration settle) : outbox_(std::move(outbox)), settle_(settle) {}

    void setSettleTime(Clock::duration settle) { settle_ = settle; }
    Clock::duration settleTime() const { return settle_; }

    // How long a file whose last line has no line end must hold still, and how long a file may keep changing before
    // that is told: this many settle times.
    static constexpr int kLongWaitFactor = 6;

    // Lists the outbox and judges its files as they are now. The design file goes first: while it is there the
    // portfolio waits, since the portfolio job would take it as a portfolio file. The portfolio job takes the files
    // that are ready; those that are not wait for a later round.
    OutboxVerdict look(Clock::time_point now);
    // Whether a file found ready is still as it was then, and nobody writes it: a job may take it now.
    static bool stillReady(const OutboxVerdict& verdict, const std::u16string& folder, const std::u16string& name);

private:
    struct Seen {
        FileStamp stamp;
        Clock::time_point since;           // when the file was first seen with this stamp
        Clock::time_point firstSeen;       // when it was first seen at all, since it came into the outbox
        std::optional<bool> lastLineOpen;  // once read, for this stamp
    };
    // Whether the file is ready now; otherwise how long until it may be, and why it waits when that is worth telling.
    bool ready(const std::u16string& name, Clock::time_point now, OutboxVerdict& verdict);
    bool hasNoLine(const std::u16string& name) const;

    std::u16string outbox_;
    Clock::duration settle_;
    std::map<std::u16string, Seen> seen_;
    std::set<std::pair<std::u16string, std::int64_t>> saidWaiting_;  // empty files reported, by name and last write
    std::vector<FileWait> waitsSaid_;
};

}  // namespace ruvelta
