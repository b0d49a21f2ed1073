#pragma once
// The settings file: every record of the store as versioned JSON (UTF-8). Texts are stored as text, binary data as
// base64, a null field as null; the secret field is protected and stored as base64 of the protected bytes.

#include "settings/settings_fields.h"

#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

std::string encodeSettingsFile(const std::vector<SettingsRecord>& records);

struct SettingsFileContent {
    std::vector<SettingsRecord> records;
    // A connection key is there but cannot be unprotected here (another user of the machine protected it the old
    // way, or the user's protection keys were renewed): it reads as null, every other field as stored.
    bool keyUnreadable = false;
};

// Throws Error, with a sentence saying what is wrong, when the bytes are not a settings file this program can read.
SettingsFileContent decodeSettingsFile(std::string_view bytes);

}  // namespace ruvelta
