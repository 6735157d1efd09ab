#pragma once
// The one walk over the chunks of a RIFF WAVE input that every WAV reader
// uses: "RIFF", "WAVE", chunks up to "fmt " (none of 2 GiB or more, no
// "data" first), the first bytes of the format body, then chunks up to
// "data". Chunk bodies are skipped by exactly their declared size: no pad
// byte is assumed after an odd size. Standard library only.

#include "ByteSource.h"
#include "WavFile.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dtmf {

// Before the format chunk, a chunk declaring this many bytes or more ends the
// walk with kWavChunkTooLarge.
inline constexpr std::uint32_t kWavChunkSizeLimit = 0x80000000u;
// The part of the format body that holds ReadWav's fields.
inline constexpr std::size_t kWavFormatFieldBytes = 20;
// The most of a format body a walk keeps: the whole of the extensible form.
inline constexpr std::size_t kWavFormatBodyMaxBytes = 40;

inline std::uint16_t readLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t readLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What a walk found, and how far it got.
struct RiffChunks {
  std::uint16_t status = kWavReadFailed;  // ReadWav's status codes
  // The format chunk was found and the first formatBytes bytes of its body
  // read into format (zero past them).
  bool formatFound = false;
  std::uint32_t formatBytes = 0;
  std::array<std::uint8_t, kWavFormatBodyMaxBytes> format{};
  // A data chunk followed the format chunk, declaring dataBytes bytes. With
  // status kWavOk the source holds them and stands at the first of them.
  bool dataFound = false;
  std::uint32_t dataBytes = 0;

  std::uint16_t formatU16(std::size_t at) const { return readLe16(format.data() + at); }
  std::uint32_t formatU32(std::size_t at) const { return readLe32(format.data() + at); }
};

// Walks the chunks of source from its position, keeping up to formatKeep
// bytes of the format body (at most kWavFormatBodyMaxBytes). A data chunk the
// source cannot hold (source.holds) is a read failure.
RiffChunks WalkRiffChunks(ByteSource& source, std::size_t formatKeep);

// The walk as ReadWav reports it: sets info.Status, SampleRate once the
// format chunk was read, and AvgBytesPerSec, BitsPerSample and Channels once
// the data chunk was found (even when the source cannot hold its data).
// Other fields of info are left as they are.
RiffChunks ReadWavChunks(ByteSource& source, TWavInfo& info);

}  // namespace dtmf
