// The whole key timeline path on arbitrary bytes: the streaming WAV decoder
// (every encoding), the key search with each channel choice, the detector and
// the writers as dtmf-report --timeline runs them on a real file; the same
// bytes through a pipe; the window's mapped reader on the file. Checks what
// each step promises: one status and at most one stderr line per file, text
// and CSV rows of the right shape with finite figures, JSON that parses, the
// pipe giving what the file gives, the mapped reader finding what the walk
// over the bytes in memory finds.
//
// Input: byte 0 chooses the run (bits 0-1 the channels: mix, left, right,
// each; bits 2-3 the output: text, CSV, JSON, JSON; bit 4 also through a pipe;
// bit 5 the mapped reader enters the whole data at once); the rest is the file.

#include "KeyTimelineReport.h"
#include "MappedWav.h"
#include "TextEscape.h"
#include "WavFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string scratchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/fuzz_timeline." + std::to_string(getpid()) + ".wav";
}

// What a stream written through fn holds.
template <typename Fn>
std::string captured(Fn fn) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  check(f != nullptr);
  fn(f);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// A strict JSON parser that only says whether text is one JSON value.
class JsonCheck {
 public:
  explicit JsonCheck(std::string_view text) : m_s(text) {}
  bool valid() {
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    return m_at == m_s.size();
  }

 private:
  bool value(int depth) {
    if (depth > 16 || m_at >= m_s.size()) return false;
    const char c = m_s[m_at];
    if (c == '{') return members(depth, '}', true);
    if (c == '[') return members(depth, ']', false);
    if (c == '"') return string();
    if (literal("true") || literal("false") || literal("null")) return true;
    return number();
  }
  bool members(int depth, char close, bool object) {
    ++m_at;
    skipSpace();
    if (peek(close)) return ++m_at, true;
    for (;;) {
      skipSpace();
      if (object) {
        if (!string()) return false;
        skipSpace();
        if (!peek(':')) return false;
        ++m_at;
        skipSpace();
      }
      if (!value(depth + 1)) return false;
      skipSpace();
      if (peek(close)) return ++m_at, true;
      if (!peek(',')) return false;
      ++m_at;
    }
  }
  bool string() {
    if (!peek('"')) return false;
    ++m_at;
    while (m_at < m_s.size()) {
      const auto c = static_cast<unsigned char>(m_s[m_at]);
      if (c == '"') return ++m_at, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++m_at >= m_s.size()) return false;
        const char e = m_s[m_at];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i)
            if (m_at + i >= m_s.size() || !std::isxdigit(static_cast<unsigned char>(m_s[m_at + i]))) return false;
          m_at += 5;
        } else if (std::strchr("\"\\/bfnrt", e) && e != '\0') {
          ++m_at;
        } else {
          return false;
        }
        continue;
      }
      const std::size_t n = dtmf::Utf8SequenceLength(m_s, m_at);
      if (n == 0) return false;
      m_at += n;
    }
    return false;
  }
  bool number() {
    const std::size_t start = m_at;
    if (peek('-')) ++m_at;
    if (peek('0')) {
      ++m_at;
    } else if (!digits()) {
      return false;
    }
    if (peek('.')) {
      ++m_at;
      if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
      ++m_at;
      if (peek('+') || peek('-')) ++m_at;
      if (!digits()) return false;
    }
    return m_at > start;
  }
  bool digits() {
    const std::size_t start = m_at;
    while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9') ++m_at;
    return m_at > start;
  }
  bool literal(std::string_view word) {
    if (m_s.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }
  bool peek(char c) const { return m_at < m_s.size() && m_s[m_at] == c; }
  void skipSpace() {
    while (m_at < m_s.size() && (m_s[m_at] == ' ' || m_s[m_at] == '\n' || m_s[m_at] == '\t' || m_s[m_at] == '\r'))
      ++m_at;
  }

  std::string_view m_s;
  std::size_t m_at = 0;
};

std::vector<std::string> split(std::string_view s, char by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(by, from);
    parts.emplace_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

bool isKey(std::string_view field) {
  return field.size() == 1 && std::strchr("1234567890*#abcd", field[0]) != nullptr;
}

// A figure as the writers print it: finite, a point, no exponent.
bool isFigure(const std::string& field) {
  if (field.empty() || field.find_first_not_of("-0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  return *end == '\0' && std::isfinite(v);
}

// Every row after the title (text) or header (CSV): the key in its column,
// every figure finite.
void checkRows(const std::string& out, dtmf::TimelineFormat format, bool each) {
  check(out.empty() || out.back() == '\n');
  const std::vector<std::string> lines = split(out, '\n');
  const char by = format == dtmf::TimelineFormat::Csv ? ',' : '\t';
  const std::size_t fields = (each ? 8u : 7u) + (format == dtmf::TimelineFormat::Csv ? 1u : 0u);
  const std::size_t first = format == dtmf::TimelineFormat::Csv ? 1 : 0;  // the file column
  check(lines.size() >= 2 && lines.back().empty());
  if (format == dtmf::TimelineFormat::Text)
    check(lines[0].rfind("File: ", 0) == 0);
  else
    check(lines[0].rfind("file,start_s,duration_s,key,", 0) == 0);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], by);
    check(f.size() == fields);
    check(isFigure(f[first]) && isFigure(f[first + 1]) && isKey(f[first + 2]));
    for (std::size_t k = fields - 4; k < fields; ++k) check(isFigure(f[k]));
  }
}

// Every occurrence of name in text replaced by "@"; for the text output the
// title's file name (the last part of name) too.
std::string withoutName(std::string text, const std::string& name) {
  for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += 1) text.replace(at, name.size(), "@");
  if (text.rfind("File: ", 0) == 0) {
    const std::size_t end = text.find(" / Fd [Hz]= ");
    if (end != std::string::npos) text.replace(6, end - 6, "@");
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  if (inputSize < 1) return 0;
  const std::uint8_t options = input[0];
  const dtmf::TimelineChannels channels[] = {dtmf::TimelineChannels::Mix, dtmf::TimelineChannels::Left,
                                             dtmf::TimelineChannels::Right, dtmf::TimelineChannels::Each};
  const dtmf::TimelineFormat formats[] = {dtmf::TimelineFormat::Text, dtmf::TimelineFormat::Csv,
                                          dtmf::TimelineFormat::Json, dtmf::TimelineFormat::Json};
  const dtmf::TimelineChannels channel = channels[options & 3];
  const dtmf::TimelineFormat format = formats[(options >> 2) & 3];
  const bool viaPipe = options & 0x10;
  const bool wholeData = options & 0x20;
  const std::uint8_t* data = input + 1;
  const std::size_t size = inputSize - 1;

  static const std::string path = scratchFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // dtmf-report --timeline on the file.
  int status = -1;
  std::string err;
  const std::string out = captured([&](std::FILE* o) {
    err = captured([&](std::FILE* e) { status = dtmf::PrintKeyTimelines({path}, channel, format, o, e); });
  });
  check(status == 0 || status == 1);
  // One line at most, naming the file.
  check(err.empty() || (err.rfind(path + ": ", 0) == 0 && err.find('\n') == err.size() - 1));
  check(status == 0 || !err.empty());
  if (format == dtmf::TimelineFormat::Json)
    check(JsonCheck(out).valid());
  else
    checkRows(out, format, channel == dtmf::TimelineChannels::Each);

  // The same bytes through a pipe (the whole input fits it) give the same
  // output, line on stderr and status.
  int fds[2];
  if (viaPipe && size <= 60000 && pipe(fds) == 0) {
    const bool written = write(fds[1], data, size) == static_cast<ssize_t>(size);
    close(fds[1]);
    if (written) {
      const std::string pipeName = "/dev/fd/" + std::to_string(fds[0]);
      int pipeStatus = -1;
      std::string pipeErr;
      const std::string pipeOut = captured([&](std::FILE* o) {
        pipeErr =
            captured([&](std::FILE* e) { pipeStatus = dtmf::PrintKeyTimelines({pipeName}, channel, format, o, e); });
      });
      check(pipeStatus == status);
      check(withoutName(pipeOut, pipeName) == withoutName(out, path));
      check(withoutName(pipeErr, pipeName) == withoutName(err, path));
    }
    close(fds[0]);
  }

  // The window's mapped reader finds what the walk over the bytes in memory finds.
  dtmf::TWavInfo mapped, inMemory;
  const auto wav = dtmf::MappedWav::Open(path, mapped, wholeData);
  std::remove(path.c_str());
  check(wav != nullptr);
  const auto located = dtmf::LocateWavData({data, size}, inMemory);
  check(mapped.Status == inMemory.Status && mapped.SampleRate == inMemory.SampleRate);
  check(mapped.Channels == inMemory.Channels && mapped.BitsPerSample == inMemory.BitsPerSample);
  check(mapped.AvgBytesPerSec == inMemory.AvgBytesPerSec && mapped.Data.size() == 0);
  check(wav->data().size() == located.size());
  check(located.empty() || std::memcmp(wav->data().data(), located.data(), located.size()) == 0);
  return 0;
}
