/*
 * Decides whether an outbox file carries on the cut last line of its sent copy, and returns both
 * joined if so. Raw bytes are checked first, then the field counts of the lines around the seam;
 * any doubt or read Error gives nullopt.
 */
#include "jobs/written_in_pieces.h"

#include "exchange/field_tokenizer.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace ruvelta {

namespace {

std::size_t fieldCount(const std::u16string& line)
{
    return SeparaCampos(line).size();
}

bool startsWithMark(std::string_view bytes)
{
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

bool startsWithLineEnd(std::string_view rest, std::string_view sentPart)
{
    const bool utf16 = sentPart.starts_with("\xFF\xFE") || sentPart.starts_with("\xFE\xFF");
    if (rest.empty())
        return false;
    if (!utf16)
        return rest.front() == '\r' || rest.front() == '\n';
    const bool littleEndian = sentPart.starts_with("\xFF\xFE");
    // The other byte must be zero: U+010D also has 0x0D as its low byte but ends no line.
    if (rest.size() < 2 || rest[littleEndian ? 1 : 0] != '\0')
        return false;
    const char unit = rest[littleEndian ? 0 : 1];
    return unit == '\r' || unit == '\n';
}

}  // namespace

std::optional<std::string> wholeFileWithSentPart(const std::u16string& sentCopy, const std::u16string& rest)
{
    std::string sentPart, restPart;
    try {
        if (!fileExists(sentCopy))
            return std::nullopt;
        sentPart = readWholeFile(sentCopy);
        if (!lastLineIsOpen(sentPart))
            return std::nullopt;
        restPart = readWholeFile(rest);
    } catch (const Error&) {
        return std::nullopt;  // the job reads the outbox file itself and says what it cannot
    }
    if (restPart.empty() || startsWithMark(restPart))
        return std::nullopt;
    const Lines sentLines = textLines(sentPart);
    // Joined as bytes, so a character cut between the two parts is whole again before it is
    // decoded.
    std::string whole = sentPart + restPart;
    const Lines wholeLines = textLines(whole);
    if (sentLines.empty() || wholeLines.size() < sentLines.size())
        return std::nullopt;
    // The widest line of the file, the joined one left out: what a whole line of it holds.
    const std::size_t joined = sentLines.size() - 1;
    // The joined line can't vouch for itself: two records run together would set their own width.
    // With no other line to compare, widest stays 0 and nothing is joined.
    std::size_t widest = 0;
    for (std::size_t i = 0; i < wholeLines.size(); ++i)
        if (i != joined)
            widest = std::max(widest, fieldCount(wholeLines[i]));
    // With three-field lines, a cut line of two that the rest brings to three is joined; one
    // already at three needs the rest to start with a line end.
    const bool cutShort = fieldCount(sentLines.back()) < widest;
    const bool completed = fieldCount(wholeLines[joined]) == widest;
    if (widest == 0 || !completed || !(cutShort || startsWithLineEnd(restPart, sentPart)))
        return std::nullopt;
    return whole;
}

}  // namespace ruvelta
