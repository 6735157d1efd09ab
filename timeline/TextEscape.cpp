/*
 * Classifies UTF-8 one sequence at a time with Utf8SequenceLength and builds three outputs on it.
 * escapeControls writes through a callback, so EscapeControls can collect into a string while
 * WriteEscaped writes to a FILE without allocating. JsonString walks the same sequences for JSON,
 * and HexBytes ignores encoding altogether.
 */
#include "TextEscape.h"

namespace dtmf {
namespace {

// Writes the escaped form of s through put(const char*, size_t).
template <class Put>
void escapeControls(std::string_view s, Put put) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto u = static_cast<unsigned char>(s[i]);
    // n is 0 for a byte that starts no well-formed sequence; such a byte is treated as one stray
    // byte.
    const std::size_t n = Utf8SequenceLength(s, i);
    // U+0080..U+009F are the C1 controls, encoded as C2 80..C2 9F.
    const bool c1 = n == 2 && u == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
    // Printable ASCII passes as itself, while DEL (0x7f) falls through to \x7f.
    if (n == 1 && u >= 0x20 && u != 0x7f) {
      put(&s[i], 1);
    } else if (u == '\t') {
      put("\\t", 2);
    } else if (u == '\n') {
      put("\\n", 2);
    } else if (u == '\r') {
      put("\\r", 2);
    } else if (n > 1 && !c1) {
      put(&s[i], n);
    } else {
      // A control character or a stray byte: each of its bytes as \xNN.
      for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        const char code[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        put(code, 4);
      }
    }
    // A stray byte advances by one, so the next byte is examined afresh as a possible sequence
    // start.
    i += n == 0 ? 1 : n;
  }
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  // The bound check makes a sequence cut off at the end of s give 0 rather than read past it.
  const auto tail = [&](std::size_t k) { return at + k < s.size() && (byte(k) & 0xc0) == 0x80; };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  // C0 and C1 would start overlong two-byte forms, so they fall to the final return 0.
  if (b >= 0xc2 && b <= 0xdf) return tail(1) ? 2 : 0;
  if (b >= 0xe0 && b <= 0xef) {
    if (!tail(1) || !tail(2)) return 0;
    // E0 followed by 80..9F would spend three bytes on a code point below U+0800.
    if (b == 0xe0 && byte(1) < 0xa0) return 0;   // overlong
    if (b == 0xed && byte(1) >= 0xa0) return 0;  // UTF-16 surrogates
    return 3;
  }
  if (b >= 0xf0 && b <= 0xf4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (b == 0xf0 && byte(1) < 0x90) return 0;   // overlong
    if (b == 0xf4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  // Lone continuation bytes (80..BF) and F5..FF start no sequence.
  return 0;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  escapeControls(s, [&](const char* p, std::size_t n) { out.append(p, n); });
  return out;
}

void WriteEscaped(std::FILE* out, std::string_view s) {
  escapeControls(s, [&](const char* p, std::size_t n) { std::fwrite(p, 1, n, out); });
}

std::string JsonString(std::string_view s) {
  std::string q = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8SequenceLength(s, i);
    // Each bad byte becomes one U+FFFD and the scan resumes at the next byte, so C3 28 gives
    // U+FFFD followed by "(".
    if (n == 0) {
      q += "\xef\xbf\xbd";  // U+FFFD
      ++i;
      continue;
    }
    if (u == '"' || u == '\\') {
      q += '\\';
      q += static_cast<char>(u);
    } else if (u < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", u);
      q += code;
    } else {
      // Multi-byte sequences, C1 controls included, are copied unchanged.
      q.append(s.substr(i, n));
    }
    i += n;
  }
  return q + '"';
}

std::string HexBytes(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // High nibble first: 0xe9 gives "e9".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace dtmf
