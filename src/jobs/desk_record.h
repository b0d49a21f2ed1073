#pragma once
// The desk's shared record of its sending by itself, as the jobs read and change it under the job lock.

#include "jobs/job_window.h"
#include "jobs/sending_record.h"
#include "platform/file_system.h"
#include "platform/work_paths.h"

#include <functional>
#include <optional>
#include <string>

namespace ruvelta {

class DeskRecord {
public:
    DeskRecord(JobWindow& window, const WorkPaths& paths);

    SendingRecord load() const;
    // Reads the record, makes the change and writes the record when it changed. A record that cannot be written is
    // said once a session: the other sessions of the desk will not know.
    void update(const std::function<void(SendingRecord&)>& change);

    // A version of a file that the server took whole whose move to the sent folder failed: it is moved, not sent.
    bool sentBefore(const std::u16string& name, const std::optional<FileStamp>& stamp) const;
    void rememberSent(const std::u16string& name, const std::optional<FileStamp>& stamp);
    void forgetSent(const std::u16string& name);  // it was filed at last

private:
    JobWindow& window_;
    std::u16string path_;
    std::u16string folder_;
    bool saidUnwritable_ = false;
};

}  // namespace ruvelta
