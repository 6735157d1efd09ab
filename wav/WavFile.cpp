/*
 * Implements the whole-input WAV reader and the capture header writer. ReadWav(path) opens without
 * blocking and hands the descriptor to ReadWav(fd). That overload opens an FdByteSource, walks the
 * chunks with ReadWavChunks and reads the data chunk into info.Data; anything thrown becomes
 * status 1 with the source's recorded reason. WavData owns memory from malloc or aligned_alloc,
 * released through Free, and may point into part of a larger block. BuildWavHeader builds the
 * 44-byte header, and WriteWavHeader writes it over the start of an open file.
 */
#include "WavFile.h"

#include "FdByteSource.h"
#include "RiffChunks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace dtmf {
namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void WavData::Free::operator()(std::uint8_t* p) const {
  // std::free releases blocks from both malloc and aligned_alloc, so one deleter serves either
  // path of allocate.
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
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // whole 2 MiB pages: 5 MiB asks for 6 MiB, while m_size keeps 5 MiB.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    p = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded));
#ifdef __linux__
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  } else {
    // malloc(0) may return null, which would read as out of memory, so a zero size asks for one
    // byte.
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
  FdByteSource in;
  try {
    if (!in.open(fd)) {
      info.Status = kWavReadFailed;
    } else if (const RiffChunks chunks = ReadWavChunks(in, info); info.Status == kWavOk) {
      if (!in.readData(info.Data, chunks.dataBytes)) info.Status = kWavReadFailed;
    }
  } catch (...) {
    // Only the memory of the read itself can run out here.
    info.Status = kWavReadFailed;
    // fail keeps only the first reason, so a failure the source recorded before the throw wins
    // over NoMemory.
    in.fail(WavFailure::NoMemory, 0);
  }
  // Failure and SystemError are copied only for status 1; the other statuses describe the file's
  // content, not a failed read.
  if (info.Status == kWavReadFailed) {
    info.Failure = in.failure();
    info.SystemError = in.systemError();
  }
  // Whatever status is not OK, any partly read block is dropped here.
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
    // For 2 channels, 44100 Hz and 16 bits the product is 1411200 and the byte rate 176400; block
    // align is 2 × 16 / 8 = 4.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(product) / 8);
  };
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts the 36 header bytes after the size field plus the data: 1000 data bytes
  // give 1036.
  put32(h.data() + 4, dataBytes + kWavHeaderRiffBytes);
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
  // The flush before the seek pushes out and checks earlier buffered writes; the last flush
  // reports whether the header itself reached the file.
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) return false;
  return std::fflush(file) == 0;
}

}  // namespace dtmf
