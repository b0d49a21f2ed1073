/*
 * Judges which outbox files are complete enough to send and picks the next job. Each look lists
 * the folder, passes every listed text file through ready, sets apart those with no line, and
 * fills a verdict with the files to take, their stamps, the waits and when to look again. What it
 * remembers between looks, the stamps seen and the waits already told, lets it measure stillness
 * and tell each wait once, so one object must serve successive looks. Just before a job takes a
 * file, stillReady checks it against the verdict.
 */
#include "jobs/outbox_readiness.h"

#include "platform/error.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"

#include <algorithm>

namespace ruvelta {

namespace {

// A file held open by its writer shows no change while the writer waits: it is looked at again this often.
constexpr auto kHeldFileLookInterval = std::chrono::seconds(1);

// Keeps the shortest wait of all files: after 3 seconds for one and 1 second for another, the next
// look is due in 1.
void waitAtMost(std::optional<OutboxReadiness::Clock::duration>& lookAgainIn, OutboxReadiness::Clock::duration wait)
{
    lookAgainIn = lookAgainIn ? std::min(*lookAgainIn, wait) : wait;
}

}  // namespace

std::u16string secondsText(std::chrono::steady_clock::duration duration)
{
    // Rounded up, so 4.2 seconds reads as 5 and a wait of a fraction of a second never reads as 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
    return fromAscii(std::to_string(seconds)) + (seconds == 1 ? u" segundo" : u" segundos");
}

std::u16string whyItWaits(const FileWait& wait, std::chrono::steady_clock::duration settle)
{
    switch (wait.why) {
    case FileWait::Why::heldOpen:
        return wait.name + u" está abierto en otro programa: se enviará cuando lo cierre";
    case FileWait::Why::keepsChanging:
        return wait.name + u" cambia una y otra vez: se enviará cuando no cambie durante " + secondsText(settle);
    case FileWait::Why::lastLineOpen:
        return wait.name + u" termina a media línea: espera " + secondsText(settle * OutboxReadiness::kLongWaitFactor)
            + u" sin cambios, por si quien lo escribe no terminó";
    }
    return wait.name;
}

bool OutboxReadiness::ready(const std::u16string& name, Clock::time_point now, OutboxVerdict& verdict)
{
    const std::u16string path = joinPath(outbox_, name);
    const std::optional<FileStamp> stamp = fileStamp(path);
    if (!stamp)
        return false;  // gone since the listing: the next look no longer sees it
    // A file seen for the first time starts both clocks now. A changed stamp restarts since and
    // drops the cached last-line answer, but keeps firstSeen, which is how a file that never holds
    // still is noticed.
    const auto [seen, first] = seen_.try_emplace(name, Seen{*stamp, now, now, std::nullopt});
    if (!first && seen->second.stamp != *stamp)
        seen->second = Seen{*stamp, now, seen->second.firstSeen, std::nullopt};
    const Clock::duration settled = now - seen->second.since;
    const Clock::duration longWait = settle_ * kLongWaitFactor;
    // With a settle time of 5 seconds, a file unchanged for 2 asks for a look in 3. One rewritten
    // every 3 seconds never gets past here, and from 30 seconds after it was first seen it is also
    // told as changing.
    if (settled < settle_) {
        waitAtMost(verdict.lookAgainIn, settle_ - settled);
        if (now - seen->second.firstSeen >= longWait)
            verdict.waits.push_back({name, FileWait::Why::keepsChanging});
        return false;
    }
    // Probed only once the file looks complete, so that a writer is hardly ever in its way.
    if (heldForWriting(path)) {
        waitAtMost(verdict.lookAgainIn, kHeldFileLookInterval);
        verdict.waits.push_back({name, FileWait::Why::heldOpen});
        return false;
    }
    // Read once per stamp: later looks at an unchanged file use the kept answer.
    if (!seen->second.lastLineOpen) {
        try {
            seen->second.lastLineOpen = lastLineIsOpen(path);
        } catch (const Error&) {
            seen->second.lastLineOpen = false;  // the job meets it and reports it as the button's job would
        }
    }
    if (*seen->second.lastLineOpen) {
        // With a settle time of 5 seconds, an open last line holds the file back until 30 seconds
        // without a change; after 12, the next look is due in 18.
        if (settled < longWait) {
            waitAtMost(verdict.lookAgainIn, longWait - settled);
            verdict.waits.push_back({name, FileWait::Why::lastLineOpen});
            return false;
        }
        verdict.goAsTheyAre.push_back(name);
    }
    return true;
}

bool OutboxReadiness::hasNoLine(const std::u16string& name) const
{
    try {
        return holdsNoLine(joinPath(outbox_, name));
    } catch (const Error&) {
        return false;  // the job meets it and reports it as the button's job would
    }
}

OutboxVerdict OutboxReadiness::look(Clock::time_point now)
{
    const auto among = [](const std::vector<std::u16string>& names, const std::u16string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    OutboxVerdict verdict;
    std::vector<std::u16string> portfolio;
    // The pattern takes in the design file too, so it is settled and probed here like the rest;
    // the second listing only tells whether it is there.
    for (const FolderEntry& entry : listFolder(outbox_, kPortfolioFiles))
        if (!entry.isFolder)
            portfolio.push_back(entry.name);
    // A file that comes back later settles anew.
    std::erase_if(seen_, [&](const auto& seen) { return !among(portfolio, seen.first); });

    std::vector<std::u16string> designs;
    for (const FolderEntry& entry : listFolder(outbox_, kDesignFile))
        if (!entry.isFolder)
            designs.push_back(entry.name);

    std::vector<std::u16string> readyFiles;
    for (const std::u16string& name : portfolio)
        if (ready(name, now, verdict))
            readyFiles.push_back(name);
    for (const FileWait& wait : verdict.waits)
        if (std::find(waitsSaid_.begin(), waitsSaid_.end(), wait) == waitsSaid_.end())
            verdict.newlyWaiting.push_back(wait);
    // Replaced, not added to: a wait that ends and comes back is told again, and so is a file
    // whose reason changes.
    waitsSaid_ = verdict.waits;
    std::vector<std::u16string> withNoLine;
    for (const std::u16string& name : readyFiles)
        if (hasNoLine(name))
            withNoLine.push_back(name);
    // Each ready file has its entry in seen_, made by ready in this same look. The last write is
    // part of the key, so an empty file written anew is told again.
    for (const std::u16string& name : withNoLine)
        if (saidWaiting_.insert({name, seen_.at(name).stamp.lastWrite}).second)
            verdict.newlyWaitingForUser.push_back(name);
    std::erase_if(saidWaiting_, [&](const auto& said) { return !among(withNoLine, said.first); });
    verdict.waitsForUser = !withNoLine.empty();

    // A design file that is not ready, or has no line, leaves next at nothing and so holds back
    // the portfolio. A ready one goes even when another file has no line, while the portfolio
    // needs every ready file to have one.
    if (!designs.empty()) {
        const std::u16string& design = designs.front();
        if (among(readyFiles, design) && !among(withNoLine, design)) {
            verdict.next = OutboxVerdict::Next::designs;
            verdict.files = {design};
        }
    } else if (!readyFiles.empty() && withNoLine.empty()) {
        verdict.next = OutboxVerdict::Next::portfolio;
        verdict.files = std::move(readyFiles);
    }
    for (const std::u16string& name : verdict.files)
        verdict.stamps.emplace(name, seen_.at(name).stamp);
    // ready noted these before the job was chosen, so names the job does not take are dropped.
    std::erase_if(verdict.goAsTheyAre, [&](const std::u16string& name) { return !among(verdict.files, name); });
    return verdict;
}

bool OutboxReadiness::stillReady(const OutboxVerdict& verdict, const std::u16string& folder, const std::u16string& name)
{
    const auto found = verdict.stamps.find(name);
    if (found == verdict.stamps.end())
        return false;
    const std::u16string path = joinPath(folder, name);
    // A file gone since has no stamp, which never equals the stored one, so it is refused as well.
    return fileStamp(path) == found->second && !heldForWriting(path);
}

}  // namespace ruvelta
