#pragma once
// Reading and writing RIFF WAVE files: the reader hands back the format fields
// and the raw bytes of the data chunk; the writer builds the canonical 44-byte
// PCM header of a capture file. Standard library only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace dtmf {

// Result codes of ReadWav.
enum WavStatus : std::uint16_t {
  kWavOk = 0,
  kWavReadFailed = 1,  // cannot open, read past the end, or no memory
  kWavDataBeforeFmt = 2,
  kWavChunkTooLarge = 3,  // a chunk of 2^31 bytes or more before the format chunk
  kWavNotRiffWave = 5,
};

// Why a read failed, beyond its status, for messages.
enum class WavFailure : std::uint8_t {
  None,
  Open,       // the system refused to open it (SystemError says why)
  NotAFile,   // a folder, a terminal or another device: it cannot hold a WAV file
  ReadError,  // the system reported an error while reading (SystemError says why)
  CutShort,   // a read ran past the end of the file
  NoMemory,   // the memory for the data could not be had
  TooLong,    // an unseekable input longer than kWavStreamLimit before its data ended
};

// How much of an unseekable input (a pipe, a socket) is held in memory at most.
inline constexpr std::uint64_t kWavStreamLimit = std::uint64_t{1} << 30;

// The buffer inputs are read through: a file's chunk headers, a pipe's
// growth step, the pieces of a streamed data chunk.
inline constexpr std::size_t kWavReadBufferBytes = 64 * 1024;

// A RIFF chunk's header: its 4-byte tag and its 32-bit body size.
inline constexpr std::size_t kRiffChunkHeaderBytes = 8;
// The canonical PCM header a capture writes ahead of its sample data, and
// what its RIFF size counts besides the data (the header after "RIFF" and
// the size itself).
inline constexpr std::size_t kWavHeaderBytes = 44;
inline constexpr std::uint32_t kWavHeaderRiffBytes = kWavHeaderBytes - kRiffChunkHeaderBytes;

// The bytes of a data chunk, owned; not zero-filled before reading. May be a
// part of a larger owned block (the data of an input read into memory whole).
class WavData {
 public:
  std::size_t size() const { return m_size; }
  const std::uint8_t* data() const { return m_bytes ? m_bytes.get() + m_offset : nullptr; }
  std::span<const std::uint8_t> bytes() const { return {data(), m_size}; }
  void reset() {
    m_bytes.reset();
    m_size = 0;
    m_offset = 0;
  }
  // Throws std::bad_alloc when the memory cannot be had.
  void allocate(std::size_t size);
  std::uint8_t* writable() { return m_bytes ? m_bytes.get() + m_offset : nullptr; }

  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  using Block = std::unique_ptr<std::uint8_t[], Free>;
  // Takes over a block from std::malloc; the data are size bytes at offset.
  void adopt(Block block, std::size_t offset, std::size_t size);

 private:
  Block m_bytes;
  std::size_t m_size = 0;
  std::size_t m_offset = 0;
};

struct TWavInfo {
  std::uint16_t Status = 0;
  std::uint32_t AvgBytesPerSec = 0;
  std::uint16_t BitsPerSample = 0;
  std::uint16_t Channels = 0;
  WavData Data;
  std::uint16_t SampleRate = 0;  // low 16 bits of the header's rate: 96000 reads as 30464
  // Why Status is 1, and the system's error number where it gave one.
  WavFailure Failure = WavFailure::None;
  int SystemError = 0;
};

// Plain words for a reader status, for messages.
const char* WavStatusText(std::uint16_t status);

// Plain words for why a read failed: the failure's own words where there is
// one, else those of the status. Static text, no allocation.
const char* WavFailureText(const TWavInfo& info);

// Reads the named file into info (every field zeroed first). Never throws;
// every failure is a Status. Never allocates more than the file holds. Never
// waits in the open: a FIFO without a writer is an input that ends at once
// (status 1). A FIFO with a writer, like a pipe, is read into memory (up to
// kWavStreamLimit) and read as a file of the same bytes. A folder, terminal or
// other device is refused (status 1, WavFailure::NotAFile).
void ReadWav(const std::filesystem::path& fileName, TWavInfo& info);

// The same from an open descriptor, standard input for instance; it is read
// from its current position for a pipe, from its start for a file, and is
// left open.
void ReadWav(int fd, TWavInfo& info);

// The values a capture puts into its header.
struct WavCaptureFormat {
  std::uint32_t channels = 2;
  std::uint32_t sampleRate = 44100;
  std::uint32_t bitsPerSample = 16;
};

using TWavHeader = std::array<std::uint8_t, kWavHeaderBytes>;

// The canonical 44-byte PCM header for dataBytes bytes of sample data.
TWavHeader BuildWavHeader(const WavCaptureFormat& format, std::uint32_t dataBytes);

// Writes the header over the first 44 bytes of an open file (opened for
// update, e.g. "w+b" or "r+b") without truncating it; the sample data after
// it stays untouched. Returns false when the write fails.
bool WriteWavHeader(std::FILE* file, const WavCaptureFormat& format, std::uint32_t dataBytes);

}  // namespace dtmf
