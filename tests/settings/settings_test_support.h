#pragma once
// A settings file in a fresh temporary folder, and the exact texts the store's errors carry.

#include "platform/file_system.h"
#include "settings/settings_store.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ruvelta::test {

inline const std::u16string kClosedDatasetError = u"ieMST: Cannot perform this operation on a closed dataset";

class SettingsFileTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder.path() / "ieMST"; }
    std::u16string filePath() const { return joinPath(folder.u16(), u"ieMST"); }
    std::string fileBytes() const { return folder.read("ieMST"); }
    void writeFile(const std::string& bytes) const { folder.write("ieMST", bytes); }
    SettingsStore store() const { return SettingsStore(u"ieMST", filePath()); }

    TempFolder folder;
};

}  // namespace ruvelta::test
