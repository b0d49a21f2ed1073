/*
 * Converts settings records to a JSON document and back. Reading goes from parsing with a depth
 * limit, through the header check, to one decoding pass per record, where each field is matched to
 * the table's kind for it. The connection key gets separate treatment: it is protected on writing,
 * and one that cannot be unprotected on reading travels beside its record as a SealedKey, to be
 * written back unchanged. Records and sealed keys share their index, so callers must keep both
 * lists in the same order.
 */
#include "settings/settings_file.h"

#include "platform/error.h"
#include "platform/secret_protection.h"
#include "platform/text_codec.h"
#include "platform/base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace ruvelta {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kFormatName = "ruvelta-settings";
constexpr int kFormatVersion = 1;
constexpr std::string_view kKeyProtection = "keyProtection";  // in the header, and in a record that differs

// Position of the first field marked secret, 3 with the present table. The code relies on there
// being one: without it the result would be the table's size, past the end of every record.
std::size_t keyField()
{
    return static_cast<std::size_t>(
        std::ranges::find_if(kSettingsFields, [](const FieldDef& field) { return field.secret; })
        - kSettingsFields.begin());
}

std::u16string number(std::uint64_t value)
{
    return fromAscii(std::to_string(value));
}

// Null only when the member is absent; a member whose value is JSON null still gives a pointer.
// The pointer reaches into object, which must outlive it.
const Json* member(const Json& object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isText(const Json* value, std::string_view expected)
{
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Text goes to UTF-8 before it is protected; decodeSecret undoes this in reverse order: base64,
// protection, UTF-8.
Json encodeText(const FieldDef& field, const std::string& ansi)
{
    const std::string utf8 = toUtf8(fromAnsi(ansi));
    return field.secret ? encodeBase64(protectSecret(utf8)) : utf8;
}

Json encodeField(const FieldDef& field, const FieldValue& value)
{
    struct Encoder {
        const FieldDef& field;
        Json operator()(std::monostate) const { return nullptr; }
        // A std::string holds either raw bytes or ANSI text, and only the field's kind tells
        // which.
        Json operator()(const std::string& bytes) const
        {
            return field.kind == FieldKind::Binary ? Json(encodeBase64(bytes)) : encodeText(field, bytes);
        }
        Json operator()(const std::u16string& text) const { return toUtf8(text); }
        Json operator()(std::int32_t integer) const { return integer; }
        Json operator()(bool boolean) const { return boolean; }
    };
    return std::visit(Encoder{field}, value);
}

// What decoding one record learns of its key beyond its value.
struct KeyDecoding {
    // A view into the parsed document, which must outlive this struct; a SealedKey takes its own
    // copy.
    std::string_view scheme;          // the scheme that protected it
    std::optional<SealedKey> sealed;  // the key, when it could not be unprotected
    bool fromOtherScheme = false;     // unprotected from a scheme this build does not write
};

// One field's value from the file; throws Error naming the record and the field when the JSON value does not fit.
class FieldDecoder {
public:
    FieldDecoder(const FieldDef& field, std::size_t recordNumber, KeyDecoding& key)
        : field_(field),
          recordNumber_(recordNumber),
          key_(key)
    {}

    FieldValue decode(const Json& json) const
    {
        // Null fits a field of every kind, so the type checks below see only values that are set.
        if (json.is_null())
            return std::monostate{};
        switch (field_.kind) {
        case FieldKind::Text:
            return decodeText(json);
        case FieldKind::Integer:
            return decodeInteger(json);
        case FieldKind::Boolean:
            return decodeBoolean(json);
        case FieldKind::Binary:
            return decodeBytes(json);
        }
        throw fault(u"unknown kind");
    }

private:
    Error fault(std::u16string_view what) const
    {
        return Error(u"Record " + number(recordNumber_) + u", field \"" + fromAscii(field_.name) + u"\": "
                     + std::u16string(what));
    }

    const std::string& string(const Json& json, std::u16string_view expected) const
    {
        if (!json.is_string())
            throw fault(expected);
        return json.get_ref<const std::string&>();
    }

    std::string decodeBytes(const Json& json) const
    {
        std::optional<std::string> bytes = decodeBase64(string(json, u"base64 data expected"));
        if (!bytes)
            throw fault(u"base64 data expected");
        return *bytes;
    }

    FieldValue decodeText(const Json& json) const
    {
        if (field_.secret)
            return decodeSecret(json);
        return textValue(field_, fromUtf8(string(json, u"text expected")));
    }

    // A key protected where this user cannot undo it (another user, renewed protection keys, a scheme this build
    // does not know) reads as null and is kept as it is: the rest of the file still counts.
    FieldValue decodeSecret(const Json& json) const
    {
        // This stays outside the try: text that is not base64 is a damaged file and must throw,
        // whereas a failure to unprotect only seals the key.
        std::string sealed = decodeBytes(json);
        try {
            FieldValue key = textValue(field_, fromUtf8(unprotectSecret(sealed, key_.scheme)));
            key_.fromOtherScheme = key_.scheme != secretProtectionScheme();
            return key;
        } catch (const Error&) {
            key_.sealed = SealedKey{std::move(sealed), std::string(key_.scheme)};
            return std::monostate{};
        }
    }

    std::int32_t decodeInteger(const Json& json) const
    {
        using Limits = std::numeric_limits<std::int32_t>;
        // Non-negative numbers are held as unsigned, negative ones as signed, and each is compared
        // in its own type. Read as signed, 18446744073709551615 would turn into -1 and pass; here
        // it fails the unsigned test, is kept out of the signed one, and throws. So does
        // 2147483648, one above the maximum.
        if (json.is_number_integer()) {
            if (json.is_number_unsigned() && json.get<std::uint64_t>() <= std::uint64_t{Limits::max()})
                return static_cast<std::int32_t>(json.get<std::uint64_t>());
            if (!json.is_number_unsigned() && json.get<std::int64_t>() >= Limits::min()
                && json.get<std::int64_t>() <= Limits::max())
                return static_cast<std::int32_t>(json.get<std::int64_t>());
        }
        throw fault(u"32-bit integer expected");
    }

    bool decodeBoolean(const Json& json) const
    {
        if (!json.is_boolean())
            throw fault(u"true or false expected");
        return json.get<bool>();
    }

    const FieldDef& field_;
    std::size_t recordNumber_;
    KeyDecoding& key_;
};

bool isFieldName(std::string_view key)
{
    return std::ranges::any_of(kSettingsFields, [&](const FieldDef& field) { return field.name == key; });
}

// key comes with the file's scheme, which the record's own replaces.
SettingsRecord decodeRecord(const Json& json, std::size_t recordNumber, KeyDecoding& key)
{
    if (!json.is_object())
        throw Error(u"Record " + number(recordNumber) + u" is not an object");
    // An unknown name is refused, since SettingsRecord has no place for it and the next save would
    // drop it.
    for (const auto& item : json.items())
        if (!isFieldName(item.key()) && item.key() != kKeyProtection)
            throw Error(u"Record " + number(recordNumber) + u" has an unknown field \"" + fromUtf8(item.key()) + u"\"");
    // Must come before the fields are decoded, because decodeSecret uses key.scheme. The scheme
    // named here need not be one this build knows: the key is then kept sealed.
    if (const Json* own = member(json, kKeyProtection)) {
        if (!own->is_string())
            throw Error(u"Record " + number(recordNumber) + u" names its key's protection by something not text");
        key.scheme = own->get_ref<const std::string&>();
    }
    SettingsRecord record;
    for (std::size_t i = 0; i < kSettingsFields.size(); ++i)
        if (const Json* value = member(json, kSettingsFields[i].name))
            record[i] = FieldDecoder(kSettingsFields[i], recordNumber, key).decode(*value);
    return record;
}

// The file nests three levels deep; a crafted one nested deeper is refused before anything walks it recursively.
constexpr int kMaxNesting = 16;

// Its own type, not derived from a standard exception, lets parse tell this refusal from the JSON
// library's errors.
struct TooDeeplyNested {};

Error damaged(std::u16string_view detail)
{
    return Error(u"It is damaged or cut short (" + std::u16string(detail) + u")");
}

Json parse(std::string_view bytes)
{
    if (bytes.empty())
        throw Error(u"It is empty");
    // The outermost value opens at depth 0, so the sixteenth level, at depth 15, passes and the
    // seventeenth, at depth 16, throws. Returning false instead would make the parser drop the
    // value and carry on.
    const Json::parser_callback_t refuseDeepNesting = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxNesting)
            throw TooDeeplyNested{};
        return true;
    };
    // parse_error is itself a Json::exception, so its handler has to stand before the general one.
    try {
        return Json::parse(bytes, refuseDeepNesting);
    } catch (const Json::parse_error& e) {
        throw damaged(u"no valid JSON at byte " + number(e.byte));
    } catch (const TooDeeplyNested&) {
        throw damaged(u"nested more than " + number(kMaxNesting) + u" levels deep");
    } catch (const Json::exception&) {
        throw damaged(u"a number beyond what it can hold");
    }
}

// The scheme that protected the file's keys, once the file is known to be one this program reads.
std::string_view checkHeader(const Json& document)
{
    const Json* format = document.is_object() ? member(document, "format") : nullptr;
    if (!isText(format, kFormatName))
        throw Error(u"It is not a Ruvelta settings file");
    const Json* version = member(document, "version");
    if (!version || *version != kFormatVersion)
        throw Error(u"Its format version " + (version ? fromUtf8(version->dump()) : u"(none)") + u" is not supported");
    const Json* protection = member(document, kKeyProtection);
    // Stricter than for a single record: an unknown scheme in the header rejects the whole file.
    if (!protection || !protection->is_string() || !canUnprotectSecrets(protection->get_ref<const std::string&>()))
        throw Error(u"Its connection keys were protected by "
                    + (protection ? fromUtf8(protection->dump()) : u"(nothing named)")
                    + u", which this program cannot undo");
    return protection->get_ref<const std::string&>();
}

}  // namespace

std::string encodeSettingsFile(const std::vector<SettingsRecord>& records, const SealedKeys& sealedKeys)
{
    Json document = Json::object();
    document["format"] = kFormatName;
    document["version"] = kFormatVersion;
    document[kKeyProtection] = secretProtectionScheme();
    Json& list = document["records"] = Json::array();
    for (std::size_t r = 0; r < records.size(); ++r) {
        const SettingsRecord& record = records[r];
        // sealedKeys may be shorter than records, or empty; a record beyond its end has no sealed
        // key.
        const SealedKey* sealed = r < sealedKeys.size() && sealedKeys[r] ? &*sealedKeys[r] : nullptr;
        if (!std::holds_alternative<std::monostate>(record[keyField()]))
            sealed = nullptr;  // a key of this run replaces it
        Json object = Json::object();
        for (std::size_t i = 0; i < kSettingsFields.size(); ++i)
            object[kSettingsFields[i].name] = encodeField(kSettingsFields[i], record[i]);
        // The sealed bytes overwrite the null that encodeField just wrote. The scheme is named in
        // the record only when it differs from the header's, which decodeRecord otherwise assumes.
        if (sealed) {
            object[kSettingsFields[keyField()].name] = encodeBase64(sealed->bytes);
            if (sealed->scheme != secretProtectionScheme())
                object[kKeyProtection] = sealed->scheme;
        }
        list.push_back(std::move(object));
    }
    return document.dump(2) + "\n";
}

SettingsFileContent decodeSettingsFile(std::string_view bytes)
{
    const Json document = parse(bytes);
    const std::string_view fileScheme = checkHeader(document);
    const Json* list = member(document, "records");
    if (!list || !list->is_array())
        throw Error(u"It holds no list of records");
    SettingsFileContent content;
    for (const Json& record : *list) {
        KeyDecoding key;
        key.scheme = fileScheme;
        // Counted from 1 for messages: with two records already in content, the next is number 3.
        content.records.push_back(decodeRecord(record, content.records.size() + 1, key));
        // Added for each record, even when there is no sealed key, so that both lists keep the
        // same indexes.
        content.sealedKeys.push_back(std::move(key.sealed));
        content.keysNeedProtectingAnew = content.keysNeedProtectingAnew || key.fromOtherScheme;
    }
    return content;
}

}  // namespace ruvelta
