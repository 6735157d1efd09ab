#pragma once
// A ByteSource over bytes held in memory (a mapped file, a buffer), which can
// also hand out a view of its next bytes without copying them.

#include "ByteSource.h"

#include <cstring>
#include <span>

namespace dtmf {

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  bool read(void* into, std::size_t bytes) override {
    if (!holds(bytes)) return false;
    if (bytes > 0) std::memcpy(into, m_bytes.data() + m_pos, bytes);
    m_pos += bytes;
    return true;
  }
  bool skip(std::uint64_t bytes) override {
    m_pos += bytes;
    return true;
  }
  bool holds(std::uint64_t bytes) override { return bytes <= remaining(); }

  // The next bytes as a view of the memory, moving past them; empty when
  // fewer remain (check with holds first).
  std::span<const std::uint8_t> take(std::size_t bytes) {
    if (!holds(bytes)) return {};
    const std::span<const std::uint8_t> view = m_bytes.subspan(static_cast<std::size_t>(m_pos), bytes);
    m_pos += bytes;
    return view;
  }

 private:
  std::uint64_t remaining() const { return m_pos >= m_bytes.size() ? 0 : m_bytes.size() - m_pos; }

  std::span<const std::uint8_t> m_bytes;
  std::uint64_t m_pos = 0;
};

}  // namespace dtmf
