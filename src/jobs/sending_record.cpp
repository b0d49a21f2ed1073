/*
 * Turns a SendingRecord into a short text of key=value lines under a fixed first line, and reads
 * it back. Saving builds the whole text and replaces the file with it; loading checks the size,
 * reads the file and hands each line to take, which fills in one field. Reading is all or nothing:
 * one line that is unknown, malformed or unended yields a default record instead of a half-filled
 * one. A new key therefore has to be added to both the writer and take.
 */
#include "jobs/sending_record.h"

#include "platform/error.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace ruvelta {

namespace {

constexpr std::string_view kFirstLine = "Ruvelta envio automatico 1";
// Far more than a full record, little enough that a stray large file is never read whole.
constexpr std::uint64_t kLongestFile = 64 * 1024;
constexpr std::size_t kLongestName = 260;
constexpr int kMostTries = 1000000;

template <typename Number>
std::optional<Number> numberIn(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12x", " 12" and "+12" give none, as does a value too
    // large for the type.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "02:14" and nothing else.
bool isClockTime(std::string_view text)
{
    return text.size() == 5 && text[2] == ':'
        && std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

// A bare file name of the outbox: no folder, no control character.
bool isFileName(const std::u16string& name)
{
    return !name.empty() && name.size() <= kLongestName && std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c < u' ' || c == u'\\' || c == u'/' || c == u':';
    });
}

std::optional<SendingRecord::SentVersion> sentVersionIn(std::string_view text)
{
    // size,lastWrite,name
    const std::size_t first = text.find(',');
    // Only the first two commas separate, so the name may hold commas itself: "120,-5,a,b.txt" is
    // size 120, last write -5 and name "a,b.txt".
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto size = numberIn<std::uint64_t>(text.substr(0, first));
    const auto lastWrite = numberIn<std::int64_t>(text.substr(first + 1, second - first - 1));
    std::u16string name = fromUtf8(text.substr(second + 1));
    if (!size || !lastWrite || !isFileName(name))
        return std::nullopt;
    return SendingRecord::SentVersion{std::move(name), {*size, *lastWrite}};
}

// Applies one "key=value" line; false for a line that no record holds.
bool take(SendingRecord& record, std::string_view line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "rechazo") {
        // Here and below the field may be set before its value is found bad; that does no harm
        // because parseSendingRecord drops the whole record on false.
        record.refused = value == "1";
        return value == "0" || value == "1";
    }
    if (key == "intentos") {
        const auto tries = numberIn<int>(value);
        record.failedTries = tries.value_or(0);
        return tries && *tries >= 0 && *tries <= kMostTries;
    }
    if (key == "siguiente") {
        const auto ticks = numberIn<std::int64_t>(value);
        if (ticks)
            record.nextTry = SendingRecord::Clock::time_point(std::chrono::milliseconds(*ticks));
        return ticks.has_value();
    }
    if (key == "desde") {
        record.outageSince = fromAscii(value);
        return isClockTime(value);
    }
    if (key == "archivo") {
        record.fileInHand = fromUtf8(value);
        return isFileName(record.fileInHand);
    }
    if (key == "enviado") {
        const std::optional<SendingRecord::SentVersion> sent = sentVersionIn(value);
        // A well-formed entry beyond the limit is dropped, yet the line still counts as good, so a
        // long list does not cost the rest of the record.
        if (sent && record.sentNotFiled.size() < kMostSentVersionsKept)
            record.sentNotFiled.push_back(*sent);
        return sent.has_value();
    }
    return false;
}

}  // namespace

std::string sendingRecordText(const SendingRecord& record)
{
    std::string text(kFirstLine);
    text += "\r\nrechazo=";
    text += record.refused ? "1" : "0";
    text += "\r\nintentos=" + std::to_string(record.failedTries);
    // Rounded up to whole milliseconds, so that the time read back is not earlier than the one
    // saved: 1000.2 ms is written as 1001.
    if (record.nextTry)
        text += "\r\nsiguiente="
            + std::to_string(std::chrono::ceil<std::chrono::milliseconds>(record.nextTry->time_since_epoch()).count());
    if (!record.outageSince.empty())
        text += "\r\ndesde=" + toUtf8(record.outageSince);
    if (!record.fileInHand.empty())
        text += "\r\narchivo=" + toUtf8(record.fileInHand);
    for (const SendingRecord::SentVersion& sent : record.sentNotFiled)
        text += "\r\nenviado=" + std::to_string(sent.stamp.size) + "," + std::to_string(sent.stamp.lastWrite) + ","
            + toUtf8(sent.name);
    // The closing line break is required: parseSendingRecord refuses a last line without one.
    return text + "\r\n";
}

SendingRecord parseSendingRecord(std::string_view text)
{
    std::size_t start = text.find("\r\n");
    if (text.substr(0, start) != kFirstLine)
        return {};
    SendingRecord record;
    // On each pass start stands on the line break that ends the previous line. The loop stops when
    // nothing follows that break, so a text of the first line alone is a valid, default record.
    while (start != std::string_view::npos && start + 2 < text.size()) {
        start += 2;
        const std::size_t end = text.find("\r\n", start);
        // A missing line break means the text was cut short, perhaps inside a value that would
        // still look valid, so nothing of it is used.
        if (end == std::string_view::npos || !take(record, text.substr(start, end - start)))
            return {};
        start = end;
    }
    return record;
}

SendingRecord loadSendingRecord(const std::u16string& path)
{
    // The size comes from the file's stamp, before any of it is read; a file without a stamp gives
    // a default record, as one that cannot be read does below.
    const std::optional<FileStamp> stamp = fileStamp(path);
    if (!stamp || stamp->size > kLongestFile)
        return {};
    try {
        return parseSendingRecord(readWholeFile(path, OtherWriters::Allowed));
    } catch (const Error&) {
        return {};
    }
}

void saveSendingRecord(const std::u16string& path, const SendingRecord& record)
{
    // Unlike loading, saving catches nothing, so an error raised while replacing the file reaches
    // the caller.
    replaceFile(path, sendingRecordText(record));
}

}  // namespace ruvelta
