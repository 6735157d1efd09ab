/*
 * Decodes the samples of a WAV file or standard input into floats, a buffer of whole frames at a
 * time, without holding the data chunk. open takes a path, or "-" for standard input, wraps the
 * stream in a StdioByteSource and runs walk. walk shares the chunk walk with ReadWav, then
 * checkFormat picks an Encoding and sizes the raw buffer. read pulls whole frames into m_raw,
 * counts m_dataLeft down and converts each value, scaling integers into [-1, 1]. A format that
 * cannot be decoded leaves error() set, and read returns 0 while any error or failed status
 * stands.
 */
#include "WavStream.h"

#include "RiffChunks.h"
#include "WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace dtmf {
namespace {

enum Encoding { kNone, kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64, kALaw, kMuLaw };

constexpr std::uint16_t kTagPcm = 1, kTagFloat = 3, kTagALaw = 6, kTagMuLaw = 7, kTagExtensible = 0xFFFE;
// The sub-format GUID of the extensible form after its first two bytes (the format tag).
constexpr std::array<std::uint8_t, 14> kSubFormatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// G.711 expansions to 16-bit values.
std::int16_t expandMuLaw(std::uint8_t code) {
  // Codes are stored inverted: code 0xFF inverts to 0, giving t = 0x84 and the value 0x84 − 0x84 =
  // 0.
  const int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

std::int16_t expandALaw(std::uint8_t code) {
  // Trace: code 0xD5 XORs to 0x80, segment 0, so t = 0 + 8, and the set top bit keeps it positive:
  // +8.
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0)
    t += 8;
  else if (segment == 1)
    t += 0x108;
  else
    t = (t + 0x108) << (segment - 1);
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

// Both 256-entry tables are built once at static initialisation, so read maps each byte with one
// lookup; dividing by 32768 scales the 16-bit expansions into [-1, 1).
struct CompandTables {
  std::array<float, 256> aLaw{}, muLaw{};
  CompandTables() {
    for (int i = 0; i < 256; ++i) {
      aLaw[static_cast<std::size_t>(i)] = expandALaw(static_cast<std::uint8_t>(i)) / 32768.0f;
      muLaw[static_cast<std::size_t>(i)] = expandMuLaw(static_cast<std::uint8_t>(i)) / 32768.0f;
    }
  }
};
const CompandTables kCompand;

// The leading space lets the name be appended straight after the tag number in the error message;
// unknown tags add nothing.
const char* formatName(std::uint16_t tag) {
  switch (tag) {
    case 0x0002:
      return " (Microsoft ADPCM)";
    case 0x0011:
      return " (IMA ADPCM)";
    case 0x0031:
      return " (GSM 6.10)";
    case 0x0040:
      return " (G.721 ADPCM)";
    case 0x0050:
      return " (MPEG)";
    case 0x0055:
      return " (MPEG layer 3)";
    default:
      return "";
  }
}

}  // namespace

WavStream::WavStream() = default;

WavStream::~WavStream() {
  // Standard input is never closed: m_ownsFile is set only for a stream this object opened.
  if (m_file && m_ownsFile) std::fclose(m_file);
}

double WavStream::durationSeconds() const {
  if (m_format.blockAlign == 0 || m_format.sampleRate == 0) return 0.0;
  // Only whole frames count: 1001 data bytes with block align 4 at 8000 Hz give 250 frames,
  // 0.03125 s.
  return static_cast<double>(m_format.dataBytes / m_format.blockAlign) / m_format.sampleRate;
}

bool WavStream::open(const std::filesystem::path& fileName) {
  m_status = kWavReadFailed;
  if (fileName == "-") {
    m_file = stdin;
  } else {
    // Never wait in the open: a FIFO without a writer would hold it forever
    // (without one it reads as an empty input instead).
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    // The non-blocking open succeeds on a FIFO even without a writer; folders and character or
    // block devices are refused here, as is a descriptor fstat cannot describe.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
      ::close(fd);
      m_error = "is a folder or a device, not a file that can hold a WAV file";
      return false;
    }
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a pipe's writer is then waited for
      m_file = ::fdopen(fd, "rb");
      if (!m_file) ::close(fd);
    }
    m_ownsFile = m_file != nullptr;
  }
  // A failed open of the path arrives here with m_status still kWavReadFailed, so the message is
  // that status's words, without the errno.
  if (!m_file) {
    m_error = WavStatusText(m_status);
    return false;
  }
  m_source.open(m_file);
  if (!walk()) {
    m_error = WavStatusText(m_status);
    return false;
  }
  // The walk may succeed while checkFormat set an error; open then returns false with the status
  // still kWavOk.
  return m_error.empty();
}

// The chunk walk of ReadWav, keeping the whole format body of the extensible
// form; as ReadWav, a data chunk that the file cannot hold is a read failure.
bool WavStream::walk() {
  const RiffChunks chunks = WalkRiffChunks(m_source, kWavFormatBodyMaxBytes);
  // The full 32-bit rate is kept, unlike ReadWav's 16-bit field, and checkFormat range-checks it.
  if (chunks.formatFound) m_format.sampleRate = chunks.formatU32(4);
  m_status = chunks.status;
  if (m_status != kWavOk) return false;
  m_format.dataBytes = chunks.dataBytes;
  m_dataLeft = chunks.dataBytes;
  // checkFormat's result is not needed here: a failure lives in m_error, which open and read
  // check.
  checkFormat(chunks.format.data(), chunks.formatBytes);
  return true;
}

// Decides how the samples are decoded, or sets error() to why they cannot be.
bool WavStream::checkFormat(const std::uint8_t* body, std::uint32_t size) {
  auto fail = [this](std::string why) {
    m_error = "cannot decode: " + why;
    return false;
  };
  // Every field read below lies within the first 16 bytes of the body.
  if (size < 16) return fail("the format chunk has only " + std::to_string(size) + " bytes");
  m_format.formatTag = readLe16(body);
  m_format.channels = readLe16(body + 2);
  m_format.blockAlign = readLe16(body + 12);
  m_format.bitsPerSample = readLe16(body + 14);
  std::uint16_t container = m_format.bitsPerSample;
  if (m_format.formatTag == kTagExtensible) {
    m_format.extensible = true;
    // The extensible form needs all 40 kept bytes and an extension size of at least 22, so offsets
    // 18, 24 and 26 to 39 are read inside the body.
    if (size < 40 || readLe16(body + 16) < 22) return fail("the extensible format chunk is shorter than 40 bytes");
    if (std::memcmp(body + 26, kSubFormatTail.data(), kSubFormatTail.size()) != 0)
      return fail("the extensible format names a sub-format that is not a wave format tag");
    // The sub-format's first two bytes replace the tag, so the switch below treats the extensible
    // form like the plain tag it names.
    m_format.formatTag = readLe16(body + 24);
    const std::uint16_t valid = readLe16(body + 18);
    if (valid > container)
      return fail(std::to_string(valid) + " valid bits in a " + std::to_string(container) + "-bit sample");
  }
  if (m_format.channels == 0) return fail("the format declares no channels");
  if (m_format.sampleRate < 8000 || m_format.sampleRate > 192000)
    return fail("the sample rate " + std::to_string(m_format.sampleRate) + " Hz is outside 8000 to 192000 Hz");
  const std::string bits = std::to_string(container) + "-bit ";
  switch (m_format.formatTag) {
    case kTagPcm:
      if (container == 8)
        m_encoding = kPcm8;
      else if (container == 16)
        m_encoding = kPcm16;
      else if (container == 24)
        m_encoding = kPcm24;
      else if (container == 32)
        m_encoding = kPcm32;
      else
        return fail(bits + "PCM is not decoded (8, 16, 24 or 32 bits are)");
      break;
    case kTagFloat:
      if (container == 32)
        m_encoding = kFloat32;
      else if (container == 64)
        m_encoding = kFloat64;
      else
        return fail(bits + "float is not decoded (32 or 64 bits are)");
      break;
    case kTagALaw:
    case kTagMuLaw:
      if (container != 8)
        return fail(bits + (m_format.formatTag == kTagALaw ? "A-law" : "mu-law") + " is not decoded (8 bits are)");
      m_encoding = m_format.formatTag == kTagALaw ? kALaw : kMuLaw;
      break;
    default:
      return fail("format tag " + std::to_string(m_format.formatTag) + formatName(m_format.formatTag) +
                  " is not decoded (PCM, float, A-law and mu-law are)");
  }
  // Block align must equal channels times container bytes: 2 channels of 24 bits need 6; the
  // switch above has already refused containers other than 8, 16, 24, 32 and 64 bits.
  const unsigned expected = static_cast<unsigned>(m_format.channels) * (container / 8u);
  if (m_format.blockAlign != expected)
    return fail("block align " + std::to_string(m_format.blockAlign) + " does not match " +
                std::to_string(m_format.channels) + " channels of " + std::to_string(container) + " bits");
  // m_raw holds as many whole frames as fit in 64 KiB: block align 6 gives 10922 frames, 65532
  // bytes, so no read splits a frame.
  m_raw.resize(kWavReadBufferBytes / m_format.blockAlign * m_format.blockAlign);
  return true;
}

std::size_t WavStream::read(float* values, std::size_t maxFrames) {
  if (!m_error.empty() || m_status != kWavOk || m_encoding == kNone) return 0;
  const std::size_t frameBytes = m_format.blockAlign;
  // A trailing partial frame is never read, and one call reads at most one buffer, so callers loop
  // until 0; values must hold maxFrames × channels floats.
  std::size_t frames = m_dataLeft / frameBytes;
  frames = std::min({frames, maxFrames, m_raw.size() / frameBytes});
  if (frames == 0) return 0;
  const std::size_t bytes = frames * frameBytes;
  // A short read sets an error that lasts, so every later call returns 0 too.
  if (!m_source.read(m_raw.data(), bytes)) {
    m_error = "the data chunk is cut short";
    return 0;
  }
  m_dataLeft -= bytes;
  const std::size_t count = frames * m_format.channels;
  const std::uint8_t* p = m_raw.data();
  switch (m_encoding) {
    case kPcm8:
      // Unsigned 8-bit: byte 0 gives −1, 128 gives 0 and 255 gives 127/128.
      for (std::size_t i = 0; i < count; ++i) values[i] = (static_cast<int>(p[i]) - 128) / 128.0f;
      break;
    case kPcm16:
      if constexpr (std::endian::native == std::endian::little) {
        // One load per value: the compiler turns this into vector code.
        for (std::size_t i = 0; i < count; ++i) {
          std::int16_t v;
          std::memcpy(&v, p + 2 * i, sizeof v);
          values[i] = v * (1.0f / 32768.0f);
        }
      } else {
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int16_t>(readLe16(p + 2 * i)) / 32768.0f;
      }
      break;
    case kPcm24:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* s = p + 3 * i;
        // The three bytes go to the top of a 32-bit word so the sign bit lands in place: bytes FF
        // FF FF become −256, divided by 2^31 that is −2^−23.
        const std::int32_t v =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(s[0]) << 8 | static_cast<std::uint32_t>(s[1]) << 16 |
                                      static_cast<std::uint32_t>(s[2]) << 24);
        values[i] = static_cast<float>(v / 2147483648.0);
      }
      break;
    case kPcm32:
      for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(static_cast<std::int32_t>(readLe32(p + 4 * i)) / 2147483648.0);
      break;
    case kFloat32:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bitsValue = readLe32(p + 4 * i);
        float v;
        std::memcpy(&v, &bitsValue, sizeof v);
        values[i] = std::isfinite(v) ? v : 0.0f;  // one bad value must not spoil the analysis
      }
      break;
    case kFloat64:
      for (std::size_t i = 0; i < count; ++i) {
        // The 64-bit value is built from two little-endian halves, so the byte order comes out
        // right on any host.
        const std::uint64_t bitsValue = readLe32(p + 8 * i) | static_cast<std::uint64_t>(readLe32(p + 8 * i + 4)) << 32;
        double v;
        std::memcpy(&v, &bitsValue, sizeof v);
        values[i] = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
      }
      break;
    case kALaw:
      for (std::size_t i = 0; i < count; ++i) values[i] = kCompand.aLaw[p[i]];
      break;
    case kMuLaw:
      for (std::size_t i = 0; i < count; ++i) values[i] = kCompand.muLaw[p[i]];
      break;
    default:
      return 0;
  }
  return frames;
}

}  // namespace dtmf
