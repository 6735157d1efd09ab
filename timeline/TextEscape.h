#pragma once
// File names and messages made safe for the places they are printed: a
// terminal line (no control character or stray byte reaches the terminal raw)
// and a JSON string (always valid UTF-8, the original bytes recoverable).
// Standard library only; any thread.

#include <cstdio>
#include <string>
#include <string_view>

namespace dtmf {

// The length of the well-formed UTF-8 sequence that starts at s[at] (1 to 4),
// or 0 when the byte there starts none (a stray, overlong or surrogate form).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at);
bool IsValidUtf8(std::string_view s);

// s for one line of text output: tab, newline and carriage return as \t, \n,
// \r; every other control character (C0, DEL, C1) and every byte that is not
// part of well-formed UTF-8 as \xNN. Anything else, backslashes included,
// passes unchanged, so an ordinary name prints as it is.
std::string EscapeControls(std::string_view s);
// The same, written straight to out without allocating (for the lines that
// report running out of memory).
void WriteEscaped(std::FILE* out, std::string_view s);

// s as a quoted JSON string: quote, backslash and control characters escaped,
// bytes that are not well-formed UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view s);
// The bytes of s as lower-case hex digits, two a byte (for recovering a name
// that JsonString had to alter).
std::string HexBytes(std::string_view s);

}  // namespace dtmf
