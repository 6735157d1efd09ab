#include "WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace dtmf {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The bytes of an input at an explicit 64-bit position; moving forward past
// the end is allowed, the next read then fails. A file (or block device) is
// read with pread through a window, so a walk over many small chunk headers
// costs one system call per window, not one per header. An unseekable input
// (pipe, socket) is read into memory as far as the reads ask for, at most
// kWavStreamLimit bytes.
class Input {
 public:
  // Whether the input was ready; else failure() says why.
  bool open(int fd) {
    m_fd = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(WavFailure::ReadError, errno);
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
      const off_t here = lseek(fd, 0, SEEK_CUR);
      const off_t end = S_ISREG(st.st_mode) ? st.st_size : lseek(fd, 0, SEEK_END);
      if (here < 0 || end < 0) return fail(WavFailure::ReadError, errno);
      m_base = static_cast<std::uint64_t>(here);
      m_size = end > here ? static_cast<std::uint64_t>(end - here) : 0;
      m_windowCapacity =
          static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, std::max<std::uint64_t>(m_size, 1)));
      m_window = std::make_unique_for_overwrite<std::uint8_t[]>(m_windowCapacity);
      return true;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      m_stream = true;
      return true;
    }
    return fail(WavFailure::NotAFile, 0);
  }

  WavFailure failure() const { return m_failure; }
  int systemError() const { return m_errno; }

  void skip(std::uint64_t bytes) { m_pos += bytes; }

  // Whether bytes more bytes follow the position (a stream is read that far).
  bool holds(std::uint64_t bytes) {
    if (m_stream) {
      const bool beyondLimit = m_pos > kWavStreamLimit || bytes > kWavStreamLimit - m_pos;
      if (!fillStream(beyondLimit ? kWavStreamLimit + 1 : m_pos + bytes)) return false;
      if (m_pos <= m_streamSize && bytes <= m_streamSize - m_pos) return true;
      return fail(m_streamSize > kWavStreamLimit ? WavFailure::TooLong : WavFailure::CutShort, 0);
    }
    if (m_pos > m_size || bytes > m_size - m_pos) return fail(WavFailure::CutShort, 0);
    return true;
  }

  bool read(void* into, std::size_t bytes) {
    if (!holds(bytes)) return false;
    if (bytes == 0) return true;
    if (m_stream) {
      std::memcpy(into, m_streamBytes.get() + m_pos, bytes);
    } else if (bytes <= m_windowCapacity) {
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

  // Reads the next bytes into data: straight into a fresh block from a file,
  // as a part of the block already held from a stream.
  bool readData(WavData& data, std::size_t bytes) {
    // Checked before allocating: a size the input cannot hold is a read failure.
    if (!holds(bytes)) return false;
    if (m_stream) {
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

  bool fail(WavFailure failure, int error) {
    if (m_failure == WavFailure::None) {
      m_failure = failure;
      m_errno = error;
    }
    return false;
  }

 private:
  static constexpr std::size_t kWindowBytes = 64 * 1024;

  bool preadAll(std::uint8_t* into, std::size_t bytes, std::uint64_t at) {
    while (bytes > 0) {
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
  // error. The block grows by doubling up to the limit (plus one byte, to
  // tell a stream of exactly the limit from a longer one).
  bool fillStream(std::uint64_t upTo) {
    while (!m_streamEnded && m_streamSize < upTo) {
      if (m_streamSize == m_streamCapacity) {
        const std::uint64_t wanted =
            std::min<std::uint64_t>(std::max<std::uint64_t>(m_streamCapacity * 2, 64 * 1024), kWavStreamLimit + 1);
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
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return fail(WavFailure::ReadError, errno);
      } else if (errno != EINTR) {
        return fail(WavFailure::ReadError, errno);
      }
    }
    return true;
  }

  int m_fd = -1;
  std::uint64_t m_pos = 0;
  WavFailure m_failure = WavFailure::None;
  int m_errno = 0;

  // A file: its bytes from m_base on, and the window last read.
  std::uint64_t m_base = 0;
  std::uint64_t m_size = 0;
  std::unique_ptr<std::uint8_t[]> m_window;
  std::size_t m_windowCapacity = 0;
  std::uint64_t m_windowStart = 0;
  std::size_t m_windowBytes = 0;

  // A stream: the bytes read so far.
  bool m_stream = false;
  bool m_streamEnded = false;
  WavData::Block m_streamBytes;
  std::uint64_t m_streamSize = 0;
  std::uint64_t m_streamCapacity = 0;
};

bool readChunkHeader(Input& in, char tag[4], std::uint32_t& size) {
  std::uint8_t header[8];
  if (!in.read(header, sizeof header)) return false;
  std::memcpy(tag, header, 4);
  size = le32(header + 4);
  return true;
}

bool tagIs(const char tag[4], const char* expected) {
  return std::memcmp(tag, expected, 4) == 0;
}

std::uint16_t readWav(Input& in, TWavInfo& info) {
  char tag[4];
  if (!in.read(tag, 4)) return kWavReadFailed;
  if (!tagIs(tag, "RIFF")) return kWavNotRiffWave;
  std::uint8_t riffSize[4];
  if (!in.read(riffSize, 4) || !in.read(tag, 4)) return kWavReadFailed;
  if (!tagIs(tag, "WAVE")) return kWavNotRiffWave;

  // Chunks up to the format chunk. Bodies are skipped by exactly their
  // declared size: no pad byte is assumed after an odd size.
  std::uint32_t size = 0;
  for (;;) {
    if (!readChunkHeader(in, tag, size)) return kWavReadFailed;
    if (size >= 0x80000000u) return kWavChunkTooLarge;
    if (tagIs(tag, "fmt ")) break;
    if (tagIs(tag, "data")) return kWavDataBeforeFmt;
    in.skip(size);
  }

  std::uint8_t format[20] = {};
  const std::size_t formatBytes = size < 20 ? size : 20;
  if (!in.read(format, formatBytes)) return kWavReadFailed;
  info.SampleRate = static_cast<std::uint16_t>(le32(format + 4));
  if (size > 20) in.skip(size - 20);

  // Chunks up to the data chunk. Sizes are unsigned and positions 64-bit, so
  // even a huge size moves forward and the search ends at the end of the file.
  for (;;) {
    if (!readChunkHeader(in, tag, size)) return kWavReadFailed;
    if (tagIs(tag, "data")) break;
    in.skip(size);
  }

  info.AvgBytesPerSec = le32(format + 8);
  info.BitsPerSample = le16(format + 14);
  info.Channels = le16(format + 2);
  if (!in.readData(info.Data, size)) return kWavReadFailed;
  return kWavOk;
}

}  // namespace

void WavData::Free::operator()(std::uint8_t* p) const {
  std::free(p);
}

void WavData::adopt(Block block, std::size_t offset, std::size_t size) {
  m_bytes = std::move(block);
  m_offset = offset;
  m_size = size;
}

void WavData::allocate(std::size_t size) {
  // Large blocks go on huge pages where the system allows it: a file of a
  // hundred megabytes then costs dozens of page faults instead of tens of
  // thousands, which is most of the time of reading it from the cache.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  std::uint8_t* p = nullptr;
  if (size >= 2 * kHugePage) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    p = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded));
#ifdef __linux__
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  } else {
    p = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  }
  if (!p) throw std::bad_alloc();
  m_bytes.reset(p);
  m_size = size;
  m_offset = 0;
}

const char* WavStatusText(std::uint16_t status) {
  switch (status) {
    case kWavOk:
      return "read";
    case kWavReadFailed:
      return "cannot be read (missing, unreadable, cut short, or too large for memory)";
    case kWavDataBeforeFmt:
      return "has its sample data before the format chunk";
    case kWavChunkTooLarge:
      return "declares a chunk of 2 GiB or more before the format chunk";
    case kWavNotRiffWave:
      return "is not a RIFF WAVE file";
    default:
      return "cannot be read";
  }
}

const char* WavFailureText(const TWavInfo& info) {
  switch (info.Failure) {
    case WavFailure::None:
      break;
    case WavFailure::Open:
      return "cannot be opened";
    case WavFailure::NotAFile:
      return "is a folder or a device, not a file that can hold a WAV file";
    case WavFailure::ReadError:
      return "cannot be read";
    case WavFailure::CutShort:
      return "ends too soon: empty, cut short, or its chunks go past its end";
    case WavFailure::NoMemory:
      return "is too large for the memory available";
    case WavFailure::TooLong:
      return "is an unseekable input longer than the 1 GiB it may hold in memory";
  }
  return WavStatusText(info.Status);
}

void ReadWav(int fd, TWavInfo& info) {
  info = TWavInfo{};
  Input in;
  try {
    info.Status = in.open(fd) ? readWav(in, info) : std::uint16_t{kWavReadFailed};
  } catch (...) {
    // Only the memory of the read itself can run out here.
    info.Status = kWavReadFailed;
    in.fail(WavFailure::NoMemory, 0);
  }
  if (info.Status == kWavReadFailed) {
    info.Failure = in.failure();
    info.SystemError = in.systemError();
  }
  if (info.Status != kWavOk) info.Data.reset();
}

void ReadWav(const std::filesystem::path& fileName, TWavInfo& info) {
  // Never wait in the open: a FIFO without a writer would hold it forever.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    info = TWavInfo{};
    info.Status = kWavReadFailed;
    // A socket cannot be opened at all.
    info.Failure = error == ENXIO ? WavFailure::NotAFile : WavFailure::Open;
    info.SystemError = error;
    return;
  }
  ReadWav(fd, info);
  ::close(fd);
}

TWavHeader BuildWavHeader(const WavCaptureFormat& format, std::uint32_t dataBytes) {
  TWavHeader h{};
  // Byte rate and block align follow 32-bit signed arithmetic: multiply
  // (wrapping), then divide by 8 truncating toward zero.
  const auto signedDiv8 = [](std::uint32_t product) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(product) / 8);
  };
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, dataBytes + 36);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, 1);
  put16(h.data() + 22, format.channels);
  put32(h.data() + 24, format.sampleRate);
  put32(h.data() + 28, signedDiv8(format.channels * format.sampleRate * format.bitsPerSample));
  put16(h.data() + 32, signedDiv8(format.channels * format.bitsPerSample));
  put16(h.data() + 34, format.bitsPerSample);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, dataBytes);
  return h;
}

bool WriteWavHeader(std::FILE* file, const WavCaptureFormat& format, std::uint32_t dataBytes) {
  if (!file) return false;
  const TWavHeader header = BuildWavHeader(format, dataBytes);
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  return std::fflush(file) == 0;
}

}  // namespace dtmf
