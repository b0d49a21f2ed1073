// The desk's shared record as the jobs read and change it.

#include "jobs/desk_record.h"
#include "jobs/job_log.h"
#include "platform/error.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ruvelta {

namespace {

// Reads the shared sending record from disk for each question and each change, so nothing read is
// kept between calls. Changes go through update, which writes only when the record differs
// afterwards. The one state held here is whether a failed write was already told.
constexpr std::u16string_view kRecordUnwritable =
    u" !! No se pudo escribir el registro compartido del envío automático; las otras sesiones de este equipo no lo "
    u"sabrán: ";

}  // namespace

DeskRecord::DeskRecord(JobWindow& window, const WorkPaths& paths)
    : window_(window),
      path_(paths.sendingRecord),
      folder_(paths.logs)
{}

SendingRecord DeskRecord::load() const
{
    return loadSendingRecord(path_);
}

void DeskRecord::update(const std::function<void(SendingRecord&)>& change)
{
    const SendingRecord before = load();
    SendingRecord record = before;
    change(record);
    // Forgetting a name that is not in the list ends here, with no folder made and no write.
    if (record == before)
        return;
    if (!folderExists(folder_))
        createFolder(folder_);  // when this fails, the write below says so
    try {
        saveSendingRecord(path_, record);
    } catch (const Error&) {
        // The test also sets the flag, so only the first failed write is logged; the error stops
        // here and the caller goes on.
        if (!std::exchange(saidUnwritable_, true))
            logDated(window_, kRecordUnwritable, path_);
    }
}

bool DeskRecord::sentBefore(const std::u16string& name, const std::optional<FileStamp>& stamp) const
{
    if (!stamp)
        return false;
    // Name and stamp must both match: a file written anew under a remembered name counts as not
    // sent.
    const std::vector<SendingRecord::SentVersion> sent = load().sentNotFiled;
    return std::find(sent.begin(), sent.end(), SendingRecord::SentVersion{name, *stamp}) != sent.end();
}

void DeskRecord::rememberSent(const std::u16string& name, const std::optional<FileStamp>& stamp)
{
    if (!stamp)
        return;
    update([&](SendingRecord& record) {
        // The name's old entry goes before the count is checked, so a full list that already holds
        // the name loses no other file's entry.
        std::erase_if(record.sentNotFiled, [&](const SendingRecord::SentVersion& sent) { return sent.name == name; });
        if (record.sentNotFiled.size() == kMostSentVersionsKept)
            record.sentNotFiled.erase(record.sentNotFiled.begin());
        record.sentNotFiled.push_back({name, *stamp});
    });
}

void DeskRecord::forgetSent(const std::u16string& name)
{
    update([&](SendingRecord& record) {
        std::erase_if(record.sentNotFiled,
                      [&](const SendingRecord::SentVersion& version) { return version.name == name; });
    });
}

}  // namespace ruvelta
