#include "JpegEncoder.h"

#include "FreeFileName.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace dtmf {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// libjpeg's error exit returns here through longjmp: C++ exceptions must not
// pass through the library's C frames.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

extern "C" void noMessages(j_common_ptr, int) {}

// Destination that appends to a vector owned by the caller.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out;
};

// Makes room for the next chunk after the bytes written so far; false when
// there is no memory for it.
bool grow(VectorDestination* dest, std::size_t used) {
  try {
    dest->out->resize(used + kChunk);
  } catch (...) {
    return false;
  }
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = kChunk;
  return true;
}

extern "C" void initDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  if (!grow(dest, 0)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

extern "C" boolean emptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // The whole buffer is full when the library calls this.
  if (!grow(dest, dest->out->size())) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  return TRUE;
}

extern "C" void termDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

// Fills `out`; returns false with `err.message` set when libjpeg failed.
// No C++ object with a destructor lives in this frame: longjmp skips them.
bool compress(const RgbPicture& picture, int quality, std::vector<std::uint8_t>& out, ErrorManager& err) {
  jpeg_compress_struct cinfo;
  VectorDestination dest;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.emit_message = noMessages;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = initDestination;
  dest.pub.empty_output_buffer = emptyOutputBuffer;
  dest.pub.term_destination = termDestination;
  dest.out = &out;
  cinfo.dest = &dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.bytesPerPixel();
  cinfo.in_color_space = picture.order == PixelOrder::Rgb    ? JCS_RGB
                         : picture.order == PixelOrder::Bgrx ? JCS_EXT_BGRX
                                                             : JCS_EXT_XRGB;
  // JFIF, YCbCr, 2x2 luma against 1x1 chroma sampling, Huffman tables of the
  // standard, sequential: the library's defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);  // baseline tables
  cinfo.dct_method = JDCT_FLOAT;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(picture.pixels + picture.stride * static_cast<std::ptrdiff_t>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

[[noreturn]] void throwSystem(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, const JpegSettings& settings) {
  if (!picture.pixels || picture.width <= 0 || picture.height <= 0) throw JpegError("JPEG: the picture is empty");
  if (picture.width > JPEG_MAX_DIMENSION || picture.height > JPEG_MAX_DIMENSION)
    throw JpegError("JPEG: the picture is too large");
  if (picture.stride < picture.bytesPerPixel() * static_cast<std::ptrdiff_t>(picture.width))
    throw JpegError("JPEG: a row is longer than the stride");
  if (settings.quality < 1 || settings.quality > 100) throw JpegError("JPEG: quality outside 1..100");
  std::vector<std::uint8_t> out;
  // About a byte per pixel at quality 100 for chart pictures: few regrowths.
  out.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) + kChunk);
  ErrorManager err;
  if (!compress(picture, settings.quality, out, err)) throw JpegError(std::string("JPEG: ") + err.message);
  return out;
}

namespace {

// Writes `bytes` to a new temporary file beside `path` (same file system, so
// that a rename cannot fail for crossing one) and returns its name; removes it
// and throws std::system_error, naming `path`, when it cannot be written.
std::string writeTemporary(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size) {
  const std::string target = path.string();
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temp = (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                  std::to_string(attempt) + ".tmp"))
               .string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) throwSystem(errno, "cannot write " + target);
  }
  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throwSystem(error, "cannot write " + target);
  };
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) fail(errno);
  return temp;
}

}  // namespace

void WriteFileReplacing(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size) {
  const std::string temp = writeTemporary(path, bytes, size);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throwSystem(error, "cannot write " + path.string());
  }
}

std::filesystem::path WriteFileNew(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                                   const std::uint8_t* bytes, std::size_t size) {
  const std::filesystem::path first = NumberedFileName(dir, stem, ext, 1);
  const std::string temp = writeTemporary(first, bytes, size);
  try {
    return MoveToFreeName(temp, dir, stem, ext);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void WriteJpegFile(const std::filesystem::path& path, const RgbPicture& picture, const JpegSettings& settings) {
  const std::vector<std::uint8_t> bytes = EncodeJpeg(picture, settings);
  WriteFileReplacing(path, bytes.data(), bytes.size());
}

std::filesystem::path WriteJpegFileNew(const std::filesystem::path& dir, const std::string& stem,
                                       const RgbPicture& picture, const JpegSettings& settings) {
  const std::vector<std::uint8_t> bytes = EncodeJpeg(picture, settings);
  return WriteFileNew(dir, stem, ".jpg", bytes.data(), bytes.size());
}

}  // namespace dtmf
