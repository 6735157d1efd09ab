/*
 * Walks a RIFF WAVE input through any ByteSource and turns what it finds into ReadWav's status and
 * format fields. walk reads the 12-byte RIFF header, skips chunks up to the format chunk, keeps a
 * capped prefix of its body, then skips chunks up to the data chunk. It ends by asking the source
 * whether it holds that many bytes. walk fills the RiffChunks as it goes, so fields found before a
 * failure stay set beside the failing status.
 */
#include "RiffChunks.h"

#include <algorithm>
#include <cstring>

namespace dtmf {
namespace {

bool tagIs(const std::uint8_t* tag, const char* expected) {
  return std::memcmp(tag, expected, 4) == 0;
}

bool readChunkHeader(ByteSource& source, std::uint8_t (&header)[kRiffChunkHeaderBytes], std::uint32_t& size) {
  if (!source.read(header, sizeof header)) return false;
  size = readLe32(header + 4);
  return true;
}

std::uint16_t walk(ByteSource& source, std::size_t formatKeep, RiffChunks& found) {
  std::uint8_t tag[4];
  if (!source.read(tag, 4)) return kWavReadFailed;
  if (!tagIs(tag, "RIFF")) return kWavNotRiffWave;
  std::uint8_t riffSize[4];
  if (!source.read(riffSize, 4) || !source.read(tag, 4)) return kWavReadFailed;
  if (!tagIs(tag, "WAVE")) return kWavNotRiffWave;

  std::uint8_t header[kRiffChunkHeaderBytes];
  std::uint32_t size = 0;
  for (;;) {
    if (!readChunkHeader(source, header, size)) return kWavReadFailed;
    if (size >= kWavChunkSizeLimit) return kWavChunkTooLarge;
    if (tagIs(header, "fmt ")) break;
    if (tagIs(header, "data")) return kWavDataBeforeFmt;
    if (!source.skip(size)) return kWavReadFailed;
  }

  // The kept prefix is the smallest of the declared size, the caller's wish and the 40-byte array:
  // a 16-byte body with formatKeep 20 keeps 16, and the rest of format stays zero.
  const auto kept = static_cast<std::uint32_t>(std::min<std::size_t>({size, formatKeep, kWavFormatBodyMaxBytes}));
  if (!source.read(found.format.data(), kept)) return kWavReadFailed;
  found.formatFound = true;
  found.formatBytes = kept;
  if (size > kept && !source.skip(size - kept)) return kWavReadFailed;

  // Sizes are unsigned and positions 64-bit, so even a huge size moves
  // forward and the search ends at the end of the input.
  for (;;) {
    if (!readChunkHeader(source, header, size)) return kWavReadFailed;
    if (tagIs(header, "data")) break;
    if (!source.skip(size)) return kWavReadFailed;
  }
  found.dataFound = true;
  found.dataBytes = size;
  // The walk leaves the source at the first data byte and only asks holds, so the bytes remain for
  // the caller to read or view.
  return source.holds(size) ? kWavOk : kWavReadFailed;
}

}  // namespace

RiffChunks WalkRiffChunks(ByteSource& source, std::size_t formatKeep) {
  RiffChunks found;
  found.status = walk(source, formatKeep, found);
  return found;
}

RiffChunks ReadWavChunks(ByteSource& source, TWavInfo& info) {
  const RiffChunks found = WalkRiffChunks(source, kWavFormatFieldBytes);
  info.Status = found.status;
  // Only the low 16 bits of the rate are kept: 96000 reads as 30464.
  if (found.formatFound) info.SampleRate = static_cast<std::uint16_t>(found.formatU32(4));
  // Channels, bits and byte rate are set only once a data chunk was found, so an input that fails
  // before it reports just the sample rate.
  if (found.dataFound) {
    info.AvgBytesPerSec = found.formatU32(8);
    info.BitsPerSample = found.formatU16(14);
    info.Channels = found.formatU16(2);
  }
  return found;
}

}  // namespace dtmf
