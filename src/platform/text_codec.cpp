/*
 * Converts between UTF-16 text and UTF-8, Latin-1, Windows-1252 and marked UTF-16 bytes, and holds
 * the helpers for matching names and escaping control characters. The UTF-8 and Windows-1252
 * conversions do not fail on bad input: a replacement goes out and reading continues behind it.
 * decodeTextFile picks the decoder from the byte order mark and leaves unmarked bytes to fromAnsi,
 * which each platform defines for itself. The functions keep no state between calls.
 */
#include "platform/text_codec.h"

#include <algorithm>
#include <array>

namespace ruvelta {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; fromUtf8 checks this first. Above
// 0xFFFF it is split into a pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
// 0xD83D and whose lower ten bits 0x200 give 0xDE00.
void appendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Expects the mark to be cut off already. An odd last byte is dropped, and surrogates are copied
// without checking that they pair up.
std::u16string fromUtf16(std::string_view bytes, bool bigEndian)
{
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first)));
    }
    return out;
}

// Windows-1252's 0x80..0x9F; the five unassigned bytes map to the C1 control of the same number, as Windows does.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Covers the C0 controls except tab, DEL, the C1 controls, and the Unicode line and paragraph
// separators, which some viewers also show as line breaks.
bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes: four bytes give
    // two units at most.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1, cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07;
        } else {
            // A stray continuation byte, 0xC0 or 0xC1, which could only start overlong forms, or a
            // byte above 0xF4, which would lie past U+10FFFF. Each such byte gets a replacement of
            // its own.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        int taken = 1;
        // Stops at the first byte that is no continuation and leaves it for the next round, so E2
        // 82 41 becomes U+FFFD followed by "A".
        while (taken < length && i + taken < bytes.size()
               && (static_cast<unsigned char>(bytes[i + taken]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + taken]) & 0x3F);
            ++taken;
        }
        // Two-byte forms need no test here, as leads below 0xC2 are refused above. E0 80 AF
        // decodes to 0x2F, which is below 0x800 and so overlong; its three bytes become one
        // replacement.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        const bool outOfRange = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
        if (taken < length || overlong || outOfRange)
            out.push_back(kReplacement);
        else
            appendCodePoint(out, cp);
        i += taken;
    }
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Reverses the split in appendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the low half, which would otherwise be taken for
            // a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string fromLatin1(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (const char byte : bytes)
        out.push_back(static_cast<unsigned char>(byte));
    return out;
}

std::u16string fromWindows1252(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out.push_back(b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : char16_t{b});
    }
    return out;
}

std::string toWindows1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Stays '?' unless the table holds the character. The search runs the table backwards:
        // U+20AC sits at index 0 and gives byte 0x80. The five unassigned bytes are in the table
        // too, so they survive a round trip.
        char replacement = '?';
        for (std::size_t k = 0; k < kWindows1252High.size(); ++k) {
            if (kWindows1252High[k] == c)
                replacement = static_cast<char>(0x80 + k);
        }
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i;  // one character, one replacement
        out.push_back(replacement);
    }
    return out;
}

// ASCII is the lower half of Latin-1; a byte from 0x80 up is not refused but read as Latin-1.
std::u16string fromAscii(std::string_view ascii)
{
    return fromLatin1(ascii);
}

char16_t foldLetterCase(char16_t c)
{
    // Upper and lower case lie 0x20 apart in both ranges, so 0xC0 becomes 0xE0. 0xD7 is the
    // multiplication sign and would turn into the division sign 0xF7.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}

std::u16string decodeTextFile(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return fromUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return fromUtf16(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return fromUtf8(bytes.substr(3));
    return fromAnsi(bytes);
}

bool matchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    // Iterative '*' matching with one backtrack point: linear enough for file names.
    std::size_t n = 0, p = 0, starPattern = std::u16string_view::npos, starName = 0;
    while (n < name.size()) {
        // The star is tested before the plain comparison, so a '*' in the pattern is a wildcard
        // even where the name has one too. It first stands for nothing and grows only on a later
        // mismatch.
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && foldLetterCase(pattern[p]) == foldLetterCase(name[n])) {
            ++p, ++n;
        } else if (starPattern != std::u16string_view::npos) {
            // Lets the latest star take one more character and retries behind it. With "*.txt" and
            // "a.b.txt", the dot at index 1 matches but "b" does not fit "t", so the search
            // resumes at index 2 and succeeds from index 3. Earlier stars need no retry, since the
            // latest can absorb whatever they would.
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, each standing for
    // nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

std::u16string escapedControls(std::u16string_view line)
{
    if (std::none_of(line.begin(), line.end(), isControl))
        return std::u16string(line);
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string escaped;
    for (const char16_t c : line) {
        if (!isControl(c))
            escaped += c;
        else if (c == u'\r')
            escaped += u"\\r";
        else if (c == u'\n')
            escaped += u"\\n";
        else if (c <= 0xFF)
            escaped.append(u"\\x").append({kDigits[c >> 4], kDigits[c & 0xF]});
        else
            escaped.append(u"\\u").append(
                {kDigits[c >> 12], kDigits[(c >> 8) & 0xF], kDigits[(c >> 4) & 0xF], kDigits[c & 0xF]});
    }
    return escaped;
}

}  // namespace ruvelta
