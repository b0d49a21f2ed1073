#pragma once
// The connection settings store ieMST: a small table (normally one record) kept in memory and persisted in one
// file. Of its twelve fields the program reads and writes host and psw; the others are carried unchanged.

#include "platform/file_system.h"
#include "settings/settings_fields.h"
#include "settings/settings_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

class SettingsStore {
public:
    // name is the store's name as it appears in its error messages ("ieMST").
    SettingsStore(std::u16string name, std::u16string filePath);

    // Loads the file when it exists, else starts with no record; a key protected by a scheme this build no longer
    // writes is protected anew in the file at once. Throws Error when the file exists but cannot be
    // read or is not a settings file, or when the system cannot tell whether it exists; the file is then left as it
    // is. Opening an open store does nothing.
    void open();
    bool isOpen() const;

    // True when the current record holds a connection key that cannot be unprotected here for this user: psw then
    // reads as empty, every other field as stored. The file keeps that key as it is until a key is saved in its
    // place; posting the record with an empty psw keeps it too.
    bool keyUnreadable() const;

    int recordCount() const;
    void first();
    void next();    // to the following record; stays on the last one
    void append();  // starts a new record at the end; it becomes current once posted
    void edit();    // starts editing the current record (a new record when there is none)
    void post();    // ends the append or edit; the store counts as changed from then on

    // Fields are named as in the record layout ("host", "psw", ...), letter case ignored. While a record is being
    // edited, reads show the edited values. A null field reads as empty (text) or as nothing; so does every field
    // of a closed store or of a store without a record. Assigning an empty text or empty bytes makes the field null.

    // Text fields. Values are cut to the field's width in ANSI bytes.
    std::u16string text(std::string_view field) const;
    void setText(std::string_view field, std::u16string_view value);

    std::optional<std::int32_t> integer(std::string_view field) const;
    void setInteger(std::string_view field, std::int32_t value);
    std::optional<bool> boolean(std::string_view field) const;
    void setBoolean(std::string_view field, bool value);
    std::string bytes(std::string_view field) const;
    void setBytes(std::string_view field, std::string_view value);

    bool isNull(std::string_view field) const;
    void setNull(std::string_view field);

    // Writes the whole store to its file now, replacing it as close does; the store stays open and close still
    // writes it when it changed. Throws Error "Cannot create file ..." when the write fails. While a record is
    // being edited it throws Error and writes nothing.
    void save();

    // Reads the file again when another program (another user's session of the desk) wrote it since this store last
    // read or wrote it, so that the key and server saved there count here too; true when it did. Only while no
    // record is being edited; a file that went missing leaves the store as it is. Throws as open does.
    bool reloadWhenChanged();

    // Marks the store closed, then writes the file when the store changed, when the file is missing, or when a key
    // was read that an earlier version protected by a scheme this build no longer writes (so it is protected anew
    // by the first run that can read it); a record still being edited is dropped. Throws Error "Cannot create file ..." when the write fails, or "Cannot open file ..."
    // when the system cannot tell whether the file exists; the store is closed all the same. Closing a closed store
    // does nothing. The destructor does not write: the owner closes.
    void close();

private:
    enum class Mode { Closed, Browsing, Editing, Appending };

    SettingsFileContent load();
    void take(SettingsFileContent content);
    void writeFile();
    std::size_t fieldIndex(std::string_view field, std::optional<FieldKind> kind) const;  // any kind when none
    const FieldValue* shownValue(std::size_t index) const;
    FieldValue& editedValue(std::size_t index);
    template <typename T>
    std::optional<T> shownAs(std::string_view field, FieldKind kind) const;
    void requireOpen() const;
    void requireBrowsing() const;
    [[noreturn]] void fail(std::u16string_view what) const;

    std::u16string name_;
    std::u16string filePath_;
    Mode mode_ = Mode::Closed;
    bool changed_ = false;
    bool keysNeedProtectingAnew_ = false;
    std::vector<SettingsRecord> records_;
    SealedKeys sealedKeys_;  // one per record
    std::size_t current_ = 0;
    SettingsRecord edited_;               // the record being appended or edited
    std::optional<FileStamp> fileStamp_;  // of the file as this store last read or wrote it
};

// Values a first run starts with. The server address is the build's RUVELTA_DEFAULT_SERVER_URL.
extern const std::u16string kDefaultServerBaseUrl;
extern const std::u16string kSupportEmail;

}  // namespace ruvelta
