#pragma once
// The sample data of a WAV file read piece by piece and decoded to values in
// [-1, 1]: the chunks are found exactly as ReadWav finds them, then the data
// chunk is read through a fixed-size buffer, so a file of any length costs the
// same memory. Decodes PCM of 8, 16, 24 and 32 bits, 32- and 64-bit float,
// A-law and mu-law, plain or in the extensible form. Standard library only.

#include "StdioByteSource.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace dtmf {

struct WavStreamFormat {
  std::uint16_t formatTag = 0;  // as declared; the sub-format's tag for the extensible form
  bool extensible = false;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;  // all 32 bits
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint32_t dataBytes = 0;
};

// Not copyable; one reader per file, used by one thread at a time.
class WavStream {
 public:
  WavStream();
  ~WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  // Opens a file ("-" reads standard input) and positions at its sample data.
  // False when ReadWav would fail on it (status() says how) or when its
  // samples cannot be decoded (status() is kWavOk, error() says why).
  bool open(const std::filesystem::path& fileName);

  // ReadWav's status code for the chunk walk.
  std::uint16_t status() const { return m_status; }
  // Why the file cannot be read or decoded; empty while all is well.
  const std::string& error() const { return m_error; }
  const WavStreamFormat& format() const { return m_format; }
  // The rate as ReadWav reports it (low 16 bits), known once the format chunk was read.
  std::uint16_t reportedRate() const { return static_cast<std::uint16_t>(m_format.sampleRate); }
  // Seconds of sound in the data chunk.
  double durationSeconds() const;

  // Up to maxFrames frames of interleaved values. Returns the frames read;
  // 0 at the end of the data or on a read failure (then error() is set).
  // A last incomplete frame is dropped.
  std::size_t read(float* values, std::size_t maxFrames);

 private:
  bool walk();
  bool checkFormat(const std::uint8_t* body, std::uint32_t size);

  std::FILE* m_file = nullptr;
  bool m_ownsFile = false;
  StdioByteSource m_source;  // reads m_file
  std::uint16_t m_status = 0;
  std::string m_error;
  WavStreamFormat m_format;
  int m_encoding = 0;
  std::uint64_t m_dataLeft = 0;
  std::vector<std::uint8_t> m_raw;
};

}  // namespace dtmf
