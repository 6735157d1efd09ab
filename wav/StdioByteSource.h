#pragma once
// A ByteSource over a stdio stream, as WavStream reads it: a file that can
// seek knows its length and skips by seeking; a pipe is read and dropped on
// the way, so nothing of it is held beyond stdio's buffer. Standard library
// and POSIX only.

#include "ByteSource.h"

#include <cstdint>
#include <cstdio>

namespace dtmf {

class StdioByteSource final : public ByteSource {
 public:
  // Reads file from here on (a seekable file from its start; the caller keeps
  // and closes the stream).
  void open(std::FILE* file);

  bool read(void* into, std::size_t bytes) override;
  bool skip(std::uint64_t bytes) override;
  // A seekable file tells from its length; a pipe says yes.
  bool holds(std::uint64_t bytes) override;

 private:
  std::uint64_t remaining() const { return m_pos >= m_fileSize ? 0 : m_fileSize - m_pos; }

  std::FILE* m_file = nullptr;
  bool m_seekable = false;
  std::uint64_t m_fileSize = 0;
  std::uint64_t m_pos = 0;
};

}  // namespace dtmf
