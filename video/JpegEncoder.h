#pragma once
// JPEG encoding of 24-bit RGB pictures: the chart snapshots (quality 100) and
// the frames of the spectrum video (Motion-JPEG). Every call stands alone and
// may run on any thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace dtmf {

// How the bytes of one pixel are laid out.
enum class PixelOrder {
  Rgb,   // three bytes: red, green, blue
  Bgrx,  // four bytes: blue, green, red, unused (a 32-bit 0xffRRGGBB pixel on a little-endian machine)
  Xrgb,  // four bytes: unused, red, green, blue (the same pixel on a big-endian machine)
};

// A picture of width x height pixels, rows top to bottom, each row starting
// `stride` bytes after the one above it (at least width pixels).
struct RgbPicture {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  PixelOrder order = PixelOrder::Rgb;

  int bytesPerPixel() const { return order == PixelOrder::Rgb ? 3 : 4; }
  // The order of a 32-bit 0xffRRGGBB pixel in this machine's memory.
  static constexpr PixelOrder kNative32 =
      std::endian::native == std::endian::little ? PixelOrder::Bgrx : PixelOrder::Xrgb;
};

// The snapshot quality.
inline constexpr int kSnapshotQuality = 100;

// The encoder's settings. Colour (YCbCr) with both chroma components at half
// resolution in each direction (4:2:0), quantisation tables of the given
// quality limited to baseline values, sequential (not progressive), the
// floating-point DCT, a JFIF file; everything else at libjpeg's defaults.
struct JpegSettings {
  int quality = kSnapshotQuality;  // 1..100
};

// The encoder refused the picture or ran out of memory; what() says why.
class JpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The complete JPEG file of `picture`. Throws JpegError for an empty picture,
// a stride shorter than a row or a quality outside 1..100.
std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, const JpegSettings& settings = {});

// Encodes `picture` and writes it to `path`, replacing a file of that name.
// The bytes go to a temporary file in the same folder first, which is renamed
// to `path` once complete: a failed write leaves neither a partial file nor a
// changed old one. Throws JpegError (encoding) or std::system_error (the
// system's reason, with the path in what()).
void WriteJpegFile(const std::filesystem::path& path, const RgbPicture& picture, const JpegSettings& settings = {});

// Writes `bytes` to `path` the same way: temporary file, then rename.
void WriteFileReplacing(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size);

// Writes `bytes` the same way to a new file in `dir` named stem + ext, or
// stem-2 + ext, stem-3 + ext... when that is taken (see FreeFileName.h):
// nothing there is replaced. Returns the name written. Throws
// std::system_error.
std::filesystem::path WriteFileNew(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                                   const std::uint8_t* bytes, std::size_t size);

// Encodes `picture` and writes it as a new file stem.jpg (or stem-2.jpg, ...)
// in `dir`; returns its name. Throws JpegError or std::system_error.
std::filesystem::path WriteJpegFileNew(const std::filesystem::path& dir, const std::string& stem,
                                       const RgbPicture& picture, const JpegSettings& settings = {});

}  // namespace dtmf
