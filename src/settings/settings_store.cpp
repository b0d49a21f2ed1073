/*
 * Keeps the settings records in memory with a current position and an edit buffer, and moves them
 * to and from one file. After open the store is browsing; append or edit fills the buffer, the
 * setters change only that buffer, and post copies it into the records. Posted changes reach the
 * file through save or close. The records and their sealed keys are parallel lists, so whatever
 * adds or replaces records must keep both the same length. A stamp of the file, renewed at each
 * read and write, tells when another program wrote it.
 */
#include "settings/settings_store.h"

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "settings/settings_file.h"

namespace ruvelta {

// The empty u literal makes the adjacent one UTF-16 too, so the build setting can be a plain
// string literal.
const std::u16string kDefaultServerBaseUrl = u"" RUVELTA_DEFAULT_SERVER_URL;  // a build setting
const std::u16string kSupportEmail = u"soporte@ruvelta.mx";

namespace {

std::u16string_view kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return u"text";
    case FieldKind::Integer:
        return u"integer";
    case FieldKind::Boolean:
        return u"Boolean";
    case FieldKind::Binary:
        return u"binary";
    }
    return u"unknown";
}

}  // namespace

SettingsStore::SettingsStore(std::u16string name, std::u16string filePath)
    : name_(std::move(name)),
      filePath_(std::move(filePath))
{}

void SettingsStore::open()
{
    if (isOpen())
        return;
    take(fileIsPresent(filePath_) ? load() : SettingsFileContent{});
    changed_ = false;
    // Set after the load, so that a file that cannot be read leaves the store closed, and before
    // the save below, which demands browsing.
    mode_ = Mode::Browsing;
    // A key in a scheme this build no longer writes is protected anew at once: a run that is killed must not leave it
    // for the next one. When the write fails, the close tries again and reports it.
    if (keysNeedProtectingAnew_) {
        try {
            save();
        } catch (const Error&) {
        }
    }
}

void SettingsStore::take(SettingsFileContent content)
{
    records_ = std::move(content.records);
    sealedKeys_ = std::move(content.sealedKeys);
    keysNeedProtectingAnew_ = content.keysNeedProtectingAnew;
    // The old position may lie past the end of the new records, so it goes back to the first.
    current_ = 0;
}

bool SettingsStore::reloadWhenChanged()
{
    requireBrowsing();
    const std::optional<FileStamp> stamp = fileStamp(filePath_);
    // Without a stamp there is no file to read and the records in memory stay. An equal stamp
    // means the file is still the one this store last read or wrote.
    if (!stamp || stamp == fileStamp_)
        return false;
    take(load());
    return true;
}

void SettingsStore::save()
{
    requireBrowsing();
    writeFile();
    // Reached only when the write succeeded; after a failure the flag stays set and close writes
    // again.
    keysNeedProtectingAnew_ = false;
}

void SettingsStore::writeFile()
{
    replaceFile(filePath_, encodeSettingsFile(records_, sealedKeys_));
    // Taken after the replacement, so that the store's own write does not look like another
    // program's in reloadWhenChanged.
    fileStamp_ = fileStamp(filePath_);
}

SettingsFileContent SettingsStore::load()
{
    // Stamped before the read: a write that comes during it shows as a change the next time.
    fileStamp_ = fileStamp(filePath_);
    // Every user may write the file: one of any size must not hold up every user's start, so no more is read than a
    // settings file can hold.
    std::string content;
    // The last piece may carry the content past the limit, and that excess is how the check below
    // recognises a file that is too large.
    readFileInPieces(filePath_, [&](std::string_view piece) {
        content.append(piece);
        return content.size() <= kMaxSettingsFileBytes;
    });
    // Covers the size check and the decoding, whose messages do not name the file; an error of the
    // reading itself passes through unchanged.
    try {
        if (content.size() > kMaxSettingsFileBytes)
            throw Error(u"It is larger than " + fromAscii(std::to_string(kMaxSettingsFileBytes / 1024 / 1024))
                        + u" MiB, far more than a settings file holds");
        return decodeSettingsFile(content);
    } catch (const Error& e) {
        throw Error(u"Cannot load settings file \"" + filePath_ + u"\". " + e.message());
    }
}

bool SettingsStore::isOpen() const
{
    return mode_ != Mode::Closed;
}

bool SettingsStore::keyUnreadable() const
{
    // The range check answers for a store without records, where the position is 0 but there is no
    // entry to look at.
    return isOpen() && current_ < sealedKeys_.size() && sealedKeys_[current_].has_value();
}

int SettingsStore::recordCount() const
{
    requireOpen();
    return static_cast<int>(records_.size());
}

void SettingsStore::first()
{
    requireBrowsing();
    current_ = 0;
}

void SettingsStore::next()
{
    requireBrowsing();
    // Adding one to the position, rather than taking one from the size, keeps an empty store from
    // wrapping round to a huge unsigned number.
    if (current_ + 1 < records_.size())
        ++current_;
}

void SettingsStore::append()
{
    requireBrowsing();
    // The records stay untouched until post, so an append that is dropped leaves nothing behind.
    edited_ = SettingsRecord{};
    mode_ = Mode::Appending;
}

void SettingsStore::edit()
{
    requireOpen();
    // A second call during an edit or append keeps the values entered so far, whereas append would
    // throw.
    if (mode_ != Mode::Browsing)
        return;
    if (records_.empty())
        return append();
    edited_ = records_[current_];
    mode_ = Mode::Editing;
}

void SettingsStore::post()
{
    requireOpen();
    if (mode_ == Mode::Browsing)
        fail(u"Dataset not in edit or insert mode");
    if (mode_ == Mode::Appending) {
        records_.push_back(edited_);
        // Gives the new record an empty entry, keeping the lists parallel: from one record, both
        // grow to two and the position becomes 1.
        sealedKeys_.resize(records_.size());
        current_ = records_.size() - 1;
    } else {
        records_[current_] = edited_;
        // A key that could not be read gives way only to one the user typed, never to an empty box.
        if (!isNull("psw"))
            sealedKeys_[current_].reset();
    }
    changed_ = true;
    mode_ = Mode::Browsing;
}

std::u16string SettingsStore::text(std::string_view field) const
{
    // The name is checked before the mode, so an unknown field throws even on a closed store,
    // where a known one reads as empty.
    const std::size_t index = fieldIndex(field, FieldKind::Text);
    const FieldValue* value = shownValue(index);
    if (!value)
        return {};
    // Texts with a width are held as ANSI bytes, those of any length, such as pagare1, as UTF-16.
    // Binary fields share the byte form but were ruled out by the kind check.
    if (const auto* ansi = std::get_if<std::string>(value))
        return fromAnsi(*ansi);
    if (const auto* wide = std::get_if<std::u16string>(value))
        return *wide;
    return {};
}

void SettingsStore::setText(std::string_view field, std::u16string_view value)
{
    const std::size_t index = fieldIndex(field, FieldKind::Text);
    editedValue(index) = textValue(kSettingsFields[index], value);
}

std::optional<std::int32_t> SettingsStore::integer(std::string_view field) const
{
    return shownAs<std::int32_t>(field, FieldKind::Integer);
}

void SettingsStore::setInteger(std::string_view field, std::int32_t value)
{
    editedValue(fieldIndex(field, FieldKind::Integer)) = value;
}

std::optional<bool> SettingsStore::boolean(std::string_view field) const
{
    return shownAs<bool>(field, FieldKind::Boolean);
}

void SettingsStore::setBoolean(std::string_view field, bool value)
{
    editedValue(fieldIndex(field, FieldKind::Boolean)) = value;
}

std::string SettingsStore::bytes(std::string_view field) const
{
    return shownAs<std::string>(field, FieldKind::Binary).value_or(std::string());
}

void SettingsStore::setBytes(std::string_view field, std::string_view value)
{
    FieldValue& stored = editedValue(fieldIndex(field, FieldKind::Binary));
    stored = value.empty() ? FieldValue{} : FieldValue{std::string(value)};
}

bool SettingsStore::isNull(std::string_view field) const
{
    const FieldValue* value = shownValue(fieldIndex(field, std::nullopt));
    return !value || std::holds_alternative<std::monostate>(*value);
}

void SettingsStore::setNull(std::string_view field)
{
    // Clearing psw this way does not discard a sealed key: post treats it as an empty box.
    editedValue(fieldIndex(field, std::nullopt)) = std::monostate{};
}

void SettingsStore::close()
{
    if (!isOpen())
        return;
    // Closed before the write, so a failure still leaves the store closed. That is why writeFile
    // is called below and not save, which would throw in this mode.
    mode_ = Mode::Closed;
    // The file is looked for last, and only when nothing else already calls for a write.
    if (changed_ || keysNeedProtectingAnew_ || !fileIsPresent(filePath_))
        writeFile();
}

std::size_t SettingsStore::fieldIndex(std::string_view field, std::optional<FieldKind> kind) const
{
    const std::optional<std::size_t> index = findSettingsField(field);
    if (!index)
        fail(u"Field '" + fromAscii(field) + u"' not found");
    const FieldDef& def = kSettingsFields[*index];
    if (kind && def.kind != *kind)
        fail(u"Field '" + fromAscii(def.name) + u"' is not a " + std::u16string(kindName(*kind)) + u" field");
    return *index;
}

// The pointer leads into the records or the edit buffer, so use it before anything changes them.
const FieldValue* SettingsStore::shownValue(std::size_t index) const
{
    switch (mode_) {
    case Mode::Closed:
        return nullptr;
    case Mode::Browsing:
        // With records present the position is in range: take sets it to 0, next stops at the last
        // record and post moves it to the one just added.
        return records_.empty() ? nullptr : &records_[current_][index];
    case Mode::Editing:
    case Mode::Appending:
        return &edited_[index];
    }
    return nullptr;
}

FieldValue& SettingsStore::editedValue(std::size_t index)
{
    requireOpen();
    if (mode_ == Mode::Browsing)
        fail(u"Dataset not in edit or insert mode");
    // Handing out the buffer, never a record, keeps setters from altering stored records before
    // post.
    return edited_[index];
}

template <typename T>
std::optional<T> SettingsStore::shownAs(std::string_view field, FieldKind kind) const
{
    const FieldValue* value = shownValue(fieldIndex(field, kind));
    // The type test also catches a null field, on which std::get would throw.
    if (!value || !std::holds_alternative<T>(*value))
        return std::nullopt;
    return std::get<T>(*value);
}

void SettingsStore::requireOpen() const
{
    if (!isOpen())
        fail(u"Cannot perform this operation on a closed dataset");
}

void SettingsStore::requireBrowsing() const
{
    requireOpen();
    if (mode_ != Mode::Browsing)
        fail(u"Cannot perform this operation while a record is being edited");
}

void SettingsStore::fail(std::u16string_view what) const
{
    // Puts the store's name in front, as in "ieMST: Field 'abc' not found".
    throw Error(name_ + u": " + std::u16string(what));
}

}  // namespace ruvelta
