#pragma once
// A settings file in a fresh temporary folder, and the exact texts the store's errors carry.

#include "platform/file_system.h"
#include "platform/secret_protection.h"
#include "settings/settings_store.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ruvelta::test {

// A file of the right layout, keys protected by this build's scheme, around the given records.
inline std::string settingsFile(const std::string& records)
{
    return R"({"format": "ruvelta-settings", "version": 1, "keyProtection": ")" + std::string(secretProtectionScheme())
        + R"(", "records": [)" + records + "]}";
}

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
