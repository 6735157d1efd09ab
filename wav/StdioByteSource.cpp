/*
 * Adapts a stdio stream to ByteSource, tracking its own position so that reads and skips on a
 * seekable file can be checked against the length found at open.
 */
#include "StdioByteSource.h"

#include <sys/types.h>

namespace dtmf {

void StdioByteSource::open(std::FILE* file) {
  m_file = file;
  m_seekable = false;
  m_fileSize = 0;
  m_pos = 0;
  // Seeking to the end both tests whether the stream seeks and yields its length; a pipe fails the
  // seek and is treated as having no known end.
  if (fseeko(m_file, 0, SEEK_END) == 0) {
    const off_t end = ftello(m_file);
    m_seekable = end >= 0 && fseeko(m_file, 0, SEEK_SET) == 0;
    m_fileSize = m_seekable ? static_cast<std::uint64_t>(end) : 0;
  }
}

bool StdioByteSource::read(void* into, std::size_t bytes) {
  if (m_seekable && bytes > remaining()) return false;
  if (std::fread(into, 1, bytes, m_file) != bytes) return false;
  m_pos += bytes;
  return true;
}

// Past the end of a file is allowed; the next read then fails.
bool StdioByteSource::skip(std::uint64_t bytes) {
  if (m_seekable) {
    m_pos += bytes;
    // Past the end no seek is made: m_pos alone records the overshoot, remaining() is then zero
    // and the next read fails.
    return m_pos > m_fileSize || fseeko(m_file, static_cast<off_t>(m_pos), SEEK_SET) == 0;
  }
  std::uint8_t sink[4096];
  while (bytes > 0) {
    const std::size_t n = bytes < sizeof sink ? static_cast<std::size_t>(bytes) : sizeof sink;
    if (std::fread(sink, 1, n, m_file) != n) return false;
    bytes -= n;
    m_pos += n;
  }
  return true;
}

bool StdioByteSource::holds(std::uint64_t bytes) {
  return !m_seekable || bytes <= remaining();
}

}  // namespace dtmf
