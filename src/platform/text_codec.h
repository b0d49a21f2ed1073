#pragma once
// Conversions between the program's UTF-16 text and the byte encodings it meets.

#include <string>
#include <string_view>

namespace ruvelta {

// The system's ANSI code page: the real one on Windows, Windows-1252 in the native build.
// Characters the code page lacks are replaced as the system's conversion replaces them.
std::u16string fromAnsi(std::string_view bytes);
std::string toAnsi(std::u16string_view text);

std::u16string fromUtf8(std::string_view bytes);    // invalid sequences become U+FFFD
std::string toUtf8(std::u16string_view text);       // a lone surrogate becomes U+FFFD
std::u16string fromLatin1(std::string_view bytes);  // ISO-8859-1: byte n is U+00nn
std::u16string fromWindows1252(std::string_view bytes);
std::string toWindows1252(std::u16string_view text);  // unmapped characters become '?'
std::u16string fromAscii(std::string_view ascii);     // for fixed texts built in code

// The text with its control characters, line breaks among them, written as escapes ("\r", "\n", "\x1b", "\u2028");
// a tab stays a tab. For outside text in a line of the log, which must never start a line of its own.
std::u16string escapedControls(std::u16string_view text);

// Letter case folded as Windows compares file names: ASCII and Latin-1 letters.
char16_t foldLetterCase(char16_t c);

// Whether text matches a pattern in which '*' stands for any run of characters, letter case folded as above.
bool matchesPattern(std::u16string_view text, std::u16string_view pattern);

constexpr bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The text of a text file's bytes: the encoding comes from a byte order mark (FF FE, FE FF, EF BB BF, in that
// order of testing); without one the bytes are in the ANSI code page. The mark is not part of the text.
std::u16string decodeTextFile(std::string_view bytes);

}  // namespace ruvelta
