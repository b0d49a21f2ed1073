#pragma once
// The settings file: every record of the store as versioned JSON (UTF-8). Texts are stored as text, binary data as
// base64, a null field as null; the secret field is protected and stored as base64 of the protected bytes. The
// file names the scheme that protected its keys; a record whose key another scheme protected names that one itself.

#include "settings/settings_fields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

// A connection key that could not be unprotected here: its protected bytes and the scheme that protected them. It
// is written back as it was read, so that the user who can read it still finds it.
struct SealedKey {
    std::string bytes;
    std::string scheme;
    bool operator==(const SealedKey&) const = default;
};

// Per record, the key that could not be unprotected, if any.
using SealedKeys = std::vector<std::optional<SealedKey>>;

// Writes every record; a record whose key is null and that has a sealed key gets that key back as it was read.
std::string encodeSettingsFile(const std::vector<SettingsRecord>& records, const SealedKeys& sealedKeys = {});

struct SettingsFileContent {
    std::vector<SettingsRecord> records;
    // One per record. A key that is there but cannot be unprotected here (another user protected it the old way,
    // or the user's protection keys were renewed) reads as null and is kept here; every other field reads as
    // stored.
    SealedKeys sealedKeys;
    // A key was unprotected from a scheme that this build no longer writes: the file is due to be written again.
    bool keysNeedProtectingAnew = false;
};

// The most a settings file may take: a record with its key is about a kilobyte; the rest leaves room for the logo and
// the long texts that the record carries, and is still read and checked in a moment.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// Throws Error, with a sentence saying what is wrong, when the bytes are not a settings file this program can read.
SettingsFileContent decodeSettingsFile(std::string_view bytes);

}  // namespace ruvelta
