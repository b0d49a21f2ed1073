#pragma once
// A portfolio file that its writer wrote in two opens, filed as sent in between: the first part went, and the rest
// came as a new file of the same name. Sent on its own, the rest would clear its route with its first line and
// store a row of the cut line's tail; joined to the part filed as sent, it is the whole file, which its first line
// stores whole again.

#include <optional>
#include <string>

namespace ruvelta {

// The whole file's bytes when the file in the outbox is the rest of the sent folder's copy of that name: the copy
// ends in a line cut short (no line end after it, fewer fields than its widest line), and the outbox file carries
// that line on (it has no byte order mark, and the cut line with its first line has as many fields as the widest
// line, or it starts with the cut line's line end). None otherwise, or when either file cannot be read.
std::optional<std::string> wholeFileWithSentPart(const std::u16string& sentCopy, const std::u16string& rest);

}  // namespace ruvelta
