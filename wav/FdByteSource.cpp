/*
 * FdByteSource reads an input through a file descriptor for the chunk walk. Regular files and
 * block devices are read by position with pread, through a window buffer. Pipes and sockets are
 * read into one growing block, only as far as a request needs. open has to run before anything
 * else. holds guards every read, and fail keeps the first failure with its errno.
 */
#include "FdByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dtmf {

bool FdByteSource::open(int fd) {
  m_fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(WavFailure::ReadError, errno);
  // Positions count from where the descriptor stood when opened (m_base), so an input that starts
  // mid-file is read from there. A block device's end comes from lseek, because its st_size is not
  // its length.
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    const off_t here = lseek(fd, 0, SEEK_CUR);
    const off_t end = S_ISREG(st.st_mode) ? st.st_size : lseek(fd, 0, SEEK_END);
    if (here < 0 || end < 0) return fail(WavFailure::ReadError, errno);
    m_base = static_cast<std::uint64_t>(here);
    m_size = end > here ? static_cast<std::uint64_t>(end - here) : 0;
    // The window is the read buffer size but never larger than the input, with at least 1 byte so
    // that an empty file still allocates.
    m_windowCapacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(kWavReadBufferBytes, std::max<std::uint64_t>(m_size, 1)));
    m_window = std::make_unique_for_overwrite<std::uint8_t[]>(m_windowCapacity);
    return true;
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    m_stream = true;
    return true;
  }
  return fail(WavFailure::NotAFile, 0);
}

bool FdByteSource::holds(std::uint64_t bytes) {
  if (m_stream) {
    // The target is capped at the limit plus one so that m_pos + bytes cannot overflow, and so a
    // stream longer than the limit still shows up.
    const bool beyondLimit = m_pos > kWavStreamLimit || bytes > kWavStreamLimit - m_pos;
    if (!fillStream(beyondLimit ? kWavStreamLimit + 1 : m_pos + bytes)) return false;
    if (m_pos <= m_streamSize && bytes <= m_streamSize - m_pos) return true;
    // Holding more than the limit means the stream is too long; otherwise it ended before the
    // requested bytes.
    return fail(m_streamSize > kWavStreamLimit ? WavFailure::TooLong : WavFailure::CutShort, 0);
  }
  // The subtraction form avoids overflow. For example, with m_size 100, m_pos 90 and bytes 20, 20
  // > 10 fails as CutShort.
  if (m_pos > m_size || bytes > m_size - m_pos) return fail(WavFailure::CutShort, 0);
  return true;
}

bool FdByteSource::read(void* into, std::size_t bytes) {
  if (!holds(bytes)) return false;
  if (bytes == 0) return true;
  if (m_stream) {
    std::memcpy(into, m_streamBytes.get() + m_pos, bytes);
  } else if (bytes <= m_windowCapacity) {
    // The window is refilled from m_pos when the requested span is not wholly inside it; reads
    // larger than the window bypass it.
    if (m_pos < m_windowStart || m_pos + bytes > m_windowStart + m_windowBytes) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_windowCapacity, m_size - m_pos));
      if (!preadAll(m_window.get(), want, m_pos)) return false;
      m_windowStart = m_pos;
      m_windowBytes = want;
    }
    std::memcpy(into, m_window.get() + (m_pos - m_windowStart), bytes);
  } else if (!preadAll(static_cast<std::uint8_t*>(into), bytes, m_pos)) {
    return false;
  }
  m_pos += bytes;
  return true;
}

bool FdByteSource::readData(WavData& data, std::size_t bytes) {
  // Checked before allocating: a size the input cannot hold is a read failure.
  if (!holds(bytes)) return false;
  if (m_stream) {
    // The stream block's ownership passes to data, which points m_pos bytes into it.
    data.adopt(std::move(m_streamBytes), static_cast<std::size_t>(m_pos), bytes);
    m_pos += bytes;
    return true;
  }
  try {
    data.allocate(bytes);
  } catch (const std::bad_alloc&) {
    return fail(WavFailure::NoMemory, 0);
  }
  if (!read(data.writable(), bytes)) {
    data.reset();
    return false;
  }
  return true;
}

// Only the first failure is recorded, so a later CutShort cannot hide the ReadError that caused
// it.
bool FdByteSource::fail(WavFailure failure, int error) {
  if (m_failure == WavFailure::None) {
    m_failure = failure;
    m_errno = error;
  }
  return false;
}

bool FdByteSource::preadAll(std::uint8_t* into, std::size_t bytes, std::uint64_t at) {
  while (bytes > 0) {
    // Each pread asks for at most 1 GiB and retries on EINTR; getting 0 bytes before the end
    // counts as CutShort.
    const ssize_t got = pread(m_fd, into, std::min<std::size_t>(bytes, 1 << 30), static_cast<off_t>(m_base + at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(WavFailure::ReadError, errno);
    if (got == 0) return fail(WavFailure::CutShort, 0);  // the file shrank under us
    into += got;
    at += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads the stream until it holds `upTo` bytes or ends; false only on an
// error. The block grows by doubling up to the limit (plus one byte, to tell
// a stream of exactly the limit from a longer one).
bool FdByteSource::fillStream(std::uint64_t upTo) {
  while (!m_streamEnded && m_streamSize < upTo) {
    if (m_streamSize == m_streamCapacity) {
      const std::uint64_t wanted = std::min<std::uint64_t>(
          std::max<std::uint64_t>(m_streamCapacity * 2, kWavReadBufferBytes), kWavStreamLimit + 1);
      // The block grows from empty to the read buffer size, then doubles, capped at the limit plus
      // one. The old pointer is released only after realloc succeeds, so it is never freed twice.
      auto* grown = static_cast<std::uint8_t*>(std::realloc(m_streamBytes.get(), wanted));
      if (!grown) return fail(WavFailure::NoMemory, 0);
      (void)m_streamBytes.release();
      m_streamBytes.reset(grown);
      m_streamCapacity = wanted;
    }
    const ssize_t got =
        ::read(m_fd, m_streamBytes.get() + m_streamSize, static_cast<std::size_t>(m_streamCapacity - m_streamSize));
    if (got > 0) {
      m_streamSize += static_cast<std::uint64_t>(got);
    } else if (got == 0) {
      m_streamEnded = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A FIFO opened without waiting: wait here for its writer's bytes.
      pollfd p{m_fd, POLLIN, 0};
      // The wait has no timeout; EINTR just loops back to read.
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return fail(WavFailure::ReadError, errno);
    } else if (errno != EINTR) {
      return fail(WavFailure::ReadError, errno);
    }
  }
  return true;
}

}  // namespace dtmf
