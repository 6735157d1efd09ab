/*
 * Writes an MJPEG video with an optional 16-bit PCM sound stream through libavformat, which writes
 * to a descriptor the writer created itself through the fileWrite and fileSeek callbacks. open and
 * openNew create the file exclusively and pass it to openFile, which builds the Muxer (output
 * context, streams, packet, I/O context) and writes the header. addFrame encodes the picture to
 * JPEG once, muxes any sound that has grown in the WAV file, then writes the picture as one or
 * more packets. finish drains the remaining sound, pads with silence and writes the trailer; if
 * that or the final flush fails, it completes the file in place with RepairAvi on the same
 * descriptor. The Muxer owns every handle, and close releases them all.
 */
#include "AviWriter.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "AviRepair.h"
#include "FreeFileName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace dtmf {

namespace {

// The sound samples are taken to start right after this many bytes; the WAV header itself is never
// parsed.
constexpr long kWavHeaderBytes = 44;
constexpr int kIoBufferBytes = 64 * 1024;

// The code's unsigned bit pattern in eight hex digits, e.g. AVERROR(ENOSPC) = -28 gives FFFFFFE4.
std::string hex8(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
  return text;
}

std::string avText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// All state of one open video; the writer holds it only from a successful openFile until finish.
struct AviWriter::Muxer {
  AVFormatContext* ctx = nullptr;
  AVStream* video = nullptr;
  AVStream* sound = nullptr;
  AVPacket* packet = nullptr;
  std::filesystem::path fileName;
  int fd = -1;  // the file, created by open(); libavformat writes through fileWrite/fileSeek
  int frameTime = kVideoFrameTimeMs;
  // Video frames written; also the pts of the next frame, in frame times.
  std::int64_t frames = 0;
  bool failed = false;  // a write failed: nothing more is added

  // The sound file, read as it grows.
  std::filesystem::path wavName;
  std::FILE* wav = nullptr;
  int rate = 44100;
  int channels = 2;
  std::int64_t soundFrames = 0;            // muxed
  std::vector<std::uint8_t> soundPending;  // read, less than one packet
  // E.g. 44100 Hz, 40 ms, stereo: 1764 frames of 4 bytes, 7056 bytes.
  std::size_t packetBytes = 0;             // one frame time of sound

  ~Muxer() { close(); }

  // Two bytes per channel, matching the 16-bit PCM stream.
  int frameBytes() const { return channels * 2; }

  // Each handle is reset after release, so a second close (the destructor after finish) does
  // nothing. The I/O context is flushed and freed before the format context, and the descriptor is
  // closed last, after the flush has written to it.
  void close() {
    if (wav) std::fclose(wav);
    wav = nullptr;
    if (ctx) {
      freeIo();
      avformat_free_context(ctx);
      ctx = nullptr;
    }
    av_packet_free(&packet);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Flushes what libavformat holds and releases its I/O context; the error of
  // any write so far (negative), or 0.
  int freeIo() {
    if (!ctx || !ctx->pb) return 0;
    avio_flush(ctx->pb);
    const int error = ctx->pb->error;
    // avio_context_free leaves the buffer alone, so it is freed through pb, which holds the buffer
    // currently in use.
    av_freep(&ctx->pb->buffer);
    avio_context_free(&ctx->pb);
    return error;
  }

  // Loops over short writes and retries on EINTR; a write returning 0 is reported as ENOSPC so
  // libavformat sees an error instead of retrying forever.
  static int fileWrite(void* opaque, std::uint8_t* data, int size) {
    const int fd = static_cast<Muxer*>(opaque)->fd;
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return AVERROR(n < 0 ? errno : ENOSPC);
      done += static_cast<int>(n);
    }
    return done;
  }

  // AVSEEK_SIZE asks for the file size; AVSEEK_FORCE is stripped because lseek does not know it.
  static std::int64_t fileSeek(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<Muxer*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  // Writes one packet (its data copied); throws AviError on failure.
  void write(AVStream* stream, const std::uint8_t* data, std::size_t size, std::int64_t pts, std::int64_t duration,
             AVRational base) {
    // pts and duration are in `base` units and rescaled to the stream's time base; every packet is
    // a key frame, since each JPEG or PCM block stands alone. A failure sets `failed`, which stops
    // later addFrame calls and the sound in finish.
    if (av_new_packet(packet, static_cast<int>(size)) < 0) throw AviError("Failed to add frame to AVI: out of memory");
    std::memcpy(packet->data, data, size);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = pts;
    packet->duration = duration;
    packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(packet, base, stream->time_base);
    const int err = av_interleaved_write_frame(ctx, packet);
    av_packet_unref(packet);
    if (err < 0) {
      failed = true;
      throw AviError("Failed to add frame to AVI. Err=" + hex8(err) + " (" + avText(err) + ")");
    }
  }

  // The pts counts sample frames at 1/rate; `size` is expected to be whole frames.
  void writeSound(const std::uint8_t* data, std::size_t size) {
    const std::int64_t n = static_cast<std::int64_t>(size) / frameBytes();
    write(sound, data, size, soundFrames, n, AVRational{1, rate});
    soundFrames += n;
  }

  // Adds the sound that the file holds beyond what is muxed, in packets of one
  // frame time; at the end (`all`) the remainder too.
  void pumpSound(bool all) {
    if (!sound || wavName.empty()) return;
    if (!wav) {
      // The recorder's own new file: a link at its name is not read through.
      const int fd = ::open(wavName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return;  // not created yet
      wav = ::fdopen(fd, "rb");
      if (!wav) {
        ::close(fd);
        return;
      }
      // Unbuffered, so every fseek/fread reaches the file as it is now and nothing read earlier is
      // served from a stale buffer.
      std::setvbuf(wav, nullptr, _IONBF, 0);
    }
    struct stat st {};
    if (::fstat(::fileno(wav), &st) != 0) return;
    // Bytes of the data part already taken: muxed plus pending.
    const std::int64_t read = soundFrames * frameBytes() + static_cast<std::int64_t>(soundPending.size());
    // E.g. a file of 44 + 10000 bytes with 7056 already read leaves 2944 bytes, a whole number of
    // 4-byte frames.
    std::int64_t available = static_cast<std::int64_t>(st.st_size) - kWavHeaderBytes - read;
    available -= available % frameBytes();  // a frame still being written waits
    if (available > 0) {
      const std::size_t old = soundPending.size();
      soundPending.resize(old + static_cast<std::size_t>(available));
      // On a failed seek or short read, pending is restored, so the next call tries again from the
      // same offset.
      if (std::fseek(wav, kWavHeaderBytes + static_cast<long>(read), SEEK_SET) != 0 ||
          std::fread(soundPending.data() + old, 1, static_cast<std::size_t>(available), wav) !=
              static_cast<std::size_t>(available))
        soundPending.resize(old);
    }
    std::size_t at = 0;
    // E.g. 9000 bytes pending with 7056-byte packets: one packet is written and 1944 bytes stay.
    while (soundPending.size() - at >= packetBytes) {
      writeSound(soundPending.data() + at, packetBytes);
      at += packetBytes;
    }
    soundPending.erase(soundPending.begin(), soundPending.begin() + static_cast<std::ptrdiff_t>(at));
    // At the end the remainder goes out as one shorter packet.
    if (all && !soundPending.empty()) {
      writeSound(soundPending.data(), soundPending.size());
      soundPending.clear();
    }
  }
};

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
  if (m_mux) {
    // A destructor must not throw, so a failure of finish is dropped here.
    try {
      finish();
    } catch (...) {
    }
  }
}

bool AviWriter::isOpen() const {
  return m_mux != nullptr;
}
std::int64_t AviWriter::frameCount() const {
  return m_mux ? m_mux->frames : 0;
}
std::int64_t AviWriter::soundFrames() const {
  return m_mux ? m_mux->soundFrames : 0;
}

void AviWriter::open(const std::filesystem::path& fileName) {
  if (m_mux) finish();
  // Checked before anything is created, so a bad setting leaves no file behind.
  if (Width <= 0 || Height <= 0 || FrameTime <= 0) throw AviError("Failed to create AVI video stream");
  // Created here, never through a link and never over an existing file.
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST)
      throw AviError("Failed to create AVI video file " + fileName.string() +
                     ": a file of that name exists (it is left as it is)");
    throw AviError("Failed to create AVI video file " + fileName.string() + ". Err: $" + hex8(AVERROR(error)) + " (" +
                   std::strerror(error) + ")");
  }
  // openFile takes ownership of fd, also when it throws.
  openFile(fd, fileName);
}

std::filesystem::path AviWriter::openNew(const std::filesystem::path& dir, const std::string& stem) {
  if (m_mux) finish();
  if (Width <= 0 || Height <= 0 || FrameTime <= 0) throw AviError("Failed to create AVI video stream");
  NewFile file;
  try {
    // Opened read and write: RepairAvi in finish reads the file through this same descriptor.
    file = CreateFreeFile(dir, stem, ".avi", true);
  } catch (const std::system_error& e) {
    throw AviError("Failed to create AVI video file " + (dir / (stem + ".avi")).string() + ". Err: $" +
                   hex8(AVERROR(e.code().value())) + " (" + std::strerror(e.code().value()) + ")");
  }
  openFile(file.fd, file.name);
  return file.name;
}

void AviWriter::openFile(int fd, const std::filesystem::path& fileName) {
  auto mux = std::make_unique<Muxer>();
  mux->fd = fd;
  // Held while recording: a recovery in another process leaves this file alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  mux->fileName = fileName;
  mux->frameTime = FrameTime;
  mux->packet = av_packet_alloc();
  // Only this file's own new entry may go if the header cannot be written.
  const auto discard = [&] {
    struct stat byFd {
    }, byName{};
    if (::fstat(fd, &byFd) == 0 && ::lstat(fileName.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
        byFd.st_ino == byName.st_ino)
      ::unlink(fileName.c_str());
    mux->close();
  };
  int err = avformat_alloc_output_context2(&mux->ctx, nullptr, "avi", fileName.c_str());
  if (err < 0 || !mux->packet) {
    discard();
    throw AviError("Failed to create AVI video file. Err: $" + hex8(err));
  }

  mux->video = avformat_new_stream(mux->ctx, nullptr);
  if (!mux->video) {
    discard();
    throw AviError("Failed to create AVI video stream");
  }
  AVCodecParameters* v = mux->video->codecpar;
  v->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codec_id = AV_CODEC_ID_MJPEG;
  v->codec_tag = MKTAG('M', 'J', 'P', 'G');
  v->width = Width;
  v->height = Height;
  v->format = AV_PIX_FMT_YUVJ420P;
  v->color_range = AVCOL_RANGE_JPEG;
  v->field_order = AV_FIELD_PROGRESSIVE;
  v->sample_aspect_ratio = AVRational{1, 1};
  // One tick per frame, so a video packet's pts is its frame index.
  mux->video->time_base = AVRational{FrameTime, 1000};
  mux->video->avg_frame_rate = AVRational{1000, FrameTime};

  if (!WavFileName.empty()) {
    mux->wavName = WavFileName;
    mux->rate = SampleRate;
    mux->channels = Channels;
    // At least one sample frame per packet; e.g. 8000 Hz at 40 ms in stereo: 320 frames, 1280
    // bytes.
    mux->packetBytes =
        static_cast<std::size_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(SampleRate) * FrameTime / 1000)) *
        static_cast<std::size_t>(mux->frameBytes());
    mux->sound = avformat_new_stream(mux->ctx, nullptr);
    if (!mux->sound) {
      discard();
      throw AviError("Failed to create AVI sound stream");
    }
    AVCodecParameters* a = mux->sound->codecpar;
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->sample_rate = SampleRate;
    av_channel_layout_default(&a->ch_layout, Channels);
    a->bits_per_coded_sample = 16;
    a->block_align = mux->frameBytes();
    a->bit_rate = static_cast<std::int64_t>(SampleRate) * mux->frameBytes() * 8;
    mux->sound->time_base = AVRational{1, SampleRate};
  }

  // Once avio_alloc_context succeeds, the buffer belongs to the I/O context and freeIo releases
  // it.
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer)
    mux->ctx->pb =
        avio_alloc_context(buffer, kIoBufferBytes, 1, mux.get(), nullptr, &Muxer::fileWrite, &Muxer::fileSeek);
  if (!mux->ctx->pb) {
    av_free(buffer);
    discard();
    throw AviError("Failed to create AVI video file: out of memory");
  }
  // Tells libavformat that pb is the caller's, so it neither opens nor closes a file itself.
  mux->ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  err = avformat_write_header(mux->ctx, nullptr);
  // The header may be accepted while a write of it already failed in the I/O context; that error
  // counts too.
  if (err >= 0 && mux->ctx->pb->error < 0) err = mux->ctx->pb->error;
  if (err < 0) {
    discard();
    throw AviError("Failed to create AVI video file. Err: $" + hex8(err) + " (" + avText(err) + ")");
  }
  // Set only after everything succeeded, so a throw above leaves the writer closed.
  m_mux = std::move(mux);
}

void AviWriter::addFrame(const RgbPicture& picture, int delayMs) {
  if (!m_mux || m_mux->failed) return;
  // E.g. 100 ms at 40 ms gives n = 2, three copies; -30 gives n = 0, one copy; -50 gives n = -1,
  // none.
  const int n = delayMs / m_mux->frameTime;
  if (n < 0) return;
  const AVCodecParameters* v = m_mux->video->codecpar;
  RgbPicture frame = picture;
  if (picture.width != v->width || picture.height != v->height) {
    // Unscaled, centred on black; whatever lies outside the frame is cut off.
    const int bpp = picture.bytesPerPixel();
    const std::size_t row = static_cast<std::size_t>(v->width) * static_cast<std::size_t>(bpp);
    m_canvas.assign(row * static_cast<std::size_t>(v->height), 0);
    // Negative when the picture is larger: e.g. a 400-wide picture in a 320-wide frame gives dx =
    // -40, x0 = 0, x1 = 320, and copying starts at picture column 40.
    const int dx = (v->width - picture.width) / 2;
    const int dy = (v->height - picture.height) / 2;
    const int x0 = std::max(0, dx), x1 = std::min(v->width, dx + picture.width);
    const int y0 = std::max(0, dy), y1 = std::min(v->height, dy + picture.height);
    for (int y = y0; y < y1; ++y)
      if (x1 > x0)
        std::memcpy(&m_canvas[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x0 * bpp)],
                    picture.pixels + static_cast<std::ptrdiff_t>(y - dy) * picture.stride + (x0 - dx) * bpp,
                    static_cast<std::size_t>((x1 - x0) * bpp));
    // `frame` points into m_canvas, which is reused by the next call.
    frame = RgbPicture{m_canvas.data(), v->width, v->height, static_cast<std::ptrdiff_t>(row), picture.order};
  }
  std::vector<std::uint8_t> jpeg;
  try {
    // The 0..10000 scale becomes JPEG quality: 6000 gives 60, anything below 100 gives 1.
    jpeg = EncodeJpeg(frame, JpegSettings{std::clamp(Quality / 100, 1, 100)});
  } catch (const JpegError& e) {
    throw AviError(std::string("Failed to add frame to AVI: ") + e.what());
  }
  // Done once per call, before the copies, so the sound keeps pace with the frames.
  m_mux->pumpSound(false);
  for (int copy = 0; copy <= n; ++copy) {
    m_mux->write(m_mux->video, jpeg.data(), jpeg.size(), m_mux->frames, 1, AVRational{m_mux->frameTime, 1000});
    ++m_mux->frames;
    bool abort = false;
    // Frames written before an abort stay in the video.
    if (OnProgress) OnProgress(m_mux->frames, abort);
    if (abort) break;
  }
}

void AviWriter::finish() {
  if (!m_mux) return;
  // The writer is closed from here on, even when this throws, and a second finish does nothing.
  std::unique_ptr<Muxer> mux = std::move(m_mux);
  std::string failure;
  try {
    if (!mux->failed && mux->sound) {
      mux->pumpSound(true);
      // Silence up to the video's length: the sound may have started late or
      // not at all (no input).
      const std::int64_t want = mux->frames * mux->frameTime * mux->rate / 1000;
      const std::vector<std::uint8_t> silence(mux->packetBytes, 0);
      while (mux->soundFrames < want) {
        // Silence in chunks of at most one packet.
        const std::int64_t n = std::min<std::int64_t>(want - mux->soundFrames,
                                                      static_cast<std::int64_t>(mux->packetBytes) / mux->frameBytes());
        mux->writeSound(silence.data(), static_cast<std::size_t>(n * mux->frameBytes()));
      }
    }
  } catch (const AviError& e) {
    // Kept rather than thrown, so the trailer is still written and the error reported after
    // closing.
    failure = e.what();
  }
  const int err = av_write_trailer(mux->ctx);
  const int ioErr = mux->freeIo();
  const std::filesystem::path name = mux->fileName;
  if (err < 0 || ioErr < 0) {
    // The index or the final sizes did not reach the file (a full disk): the
    // frames that did are kept, and the headers are completed in place.
    const int code = err < 0 ? err : ioErr;
    std::string message =
        "Failed to write AVI file " + name.string() + ". Err=" + hex8(code) + " (" + avText(code) + ")";
    try {
      // No sound source: the sound stream keeps only what was already muxed.
      const AviRepairResult kept = RepairAvi(mux->fd);
      message += "; the video is kept up to the failure (" + std::to_string(kept.videoFrames) + " frames" +
                 (kept.indexed ? "" : ", without an index") + ")";
    } catch (const AviError& e) {
      message += std::string("; the file could not be completed: ") + e.what();
    }
    // Closed only after the repair, which needs the descriptor.
    mux->close();
    throw AviError(message);
  }
  mux->close();
  if (!failure.empty()) throw AviError(failure);
}

}  // namespace dtmf
