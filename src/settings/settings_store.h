#pragma once
// The connection settings store ieMST: a small table (normally one record) kept in memory and persisted in one
// file. Of its twelve fields the program reads and writes host and psw; the others are carried unchanged.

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

    // Loads the file when it exists, else starts with no record. Throws Error when the file exists but cannot be
    // read or is not a settings file; the file is then left as it is. Opening an open store does nothing.
    void open();
    bool isOpen() const;

    int recordCount() const;
    void first();
    void append();  // starts a new record at the end; it becomes current once posted
    void edit();    // starts editing the current record (a new record when there is none)
    void post();    // ends the append or edit; the store counts as changed from then on

    // Text fields by name ("host", "psw", ...). A null field reads as empty; values are cut to the field's width
    // in ANSI bytes. On a closed store reading gives an empty text.
    std::u16string text(std::string_view field) const;
    void setText(std::string_view field, std::u16string_view value);

    // Marks the store closed, then writes the file when the store changed or the file is missing.
    // Throws Error "Cannot create file ..." when the write fails; the store is closed all the same.
    void close();

private:
    // (implementation detail)
};

// Values a first run starts with.
extern const std::u16string kDefaultServerBaseUrl;
extern const std::u16string kSupportEmail;

}  // namespace ruvelta
