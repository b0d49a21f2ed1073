#pragma once
// Text files as lists of lines, by the rules every exchange file with Kredanto follows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvelta {

using Lines = std::vector<std::u16string>;

// Lines end at CR LF, a lone CR or a lone LF; a NUL ends the text; a line end at the very end adds no line.
Lines splitLines(std::u16string_view text);

// Called between the pieces of a long piece of work, so that a window can stay responsive meanwhile.
using BetweenPieces = std::function<void()>;

// Reads the whole file (refusing other writers while it is open) and splits it into lines, calling betweenPieces
// after each decoded piece. Throws Error "Cannot open file ..." when it cannot be opened or read.
Lines loadTextLines(const std::u16string& path, const BetweenPieces& betweenPieces = {});

// Reads the file like loadTextLines, but hands each line over in pieces of bounded size as they are decoded, so
// that no line is ever held whole: onPiece(text, endsLine); the last piece of every line has endsLine set.
void forEachTextLinePiece(const std::u16string& path,
                          const std::function<void(std::u16string_view, bool endsLine)>& onPiece);

// Whether loadTextLines would find no line in the file (it is empty, holds only a byte order mark, or its text ends
// at once on a NUL), read only as far as its first line. Throws as loadTextLines does.
bool holdsNoLine(const std::u16string& path);

// Whether the text ends in a line with no line end after it, as a file does while its writer has not finished it.
// A file with no line has none. The file is read letting its writer go on (it is not refused meanwhile). Throws as
// loadTextLines does.
bool lastLineIsOpen(const std::u16string& path);
bool lastLineIsOpen(std::string_view bytes);

// The lines of a file's bytes, by the rules loadTextLines reads a file by.
Lines textLines(std::string_view bytes);

// The bytes a list of lines is saved as: ANSI code page, no mark, CR LF after every line.
std::string encodeTextLines(const Lines& lines);

// Replaces the file with the lines (a temporary file moved over the target, so it is never half-written).
// Throws Error "Cannot create file ..." when it cannot be written.
void saveTextLines(const std::u16string& path, const Lines& lines);

}  // namespace ruvelta
