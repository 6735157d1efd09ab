#include "AviWriter.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace dtmf {

namespace {

constexpr long kWavHeaderBytes = 44;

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

struct AviWriter::Muxer {
  AVFormatContext* ctx = nullptr;
  AVStream* video = nullptr;
  AVStream* sound = nullptr;
  AVPacket* packet = nullptr;
  std::filesystem::path fileName;
  int frameTime = kVideoFrameTimeMs;
  std::int64_t frames = 0;
  bool failed = false;  // a write failed: nothing more is added

  // The sound file, read as it grows.
  std::filesystem::path wavName;
  std::FILE* wav = nullptr;
  int rate = 44100;
  int channels = 2;
  std::int64_t soundFrames = 0;            // muxed
  std::vector<std::uint8_t> soundPending;  // read, less than one packet
  std::size_t packetBytes = 0;             // one frame time of sound

  ~Muxer() { close(); }

  int frameBytes() const { return channels * 2; }

  void close() {
    if (wav) std::fclose(wav);
    wav = nullptr;
    if (ctx) {
      if (ctx->pb) avio_closep(&ctx->pb);
      avformat_free_context(ctx);
      ctx = nullptr;
    }
    av_packet_free(&packet);
  }

  // Writes one packet (its data copied); throws AviError on failure.
  void write(AVStream* stream, const std::uint8_t* data, std::size_t size, std::int64_t pts, std::int64_t duration,
             AVRational base) {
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
      wav = std::fopen(wavName.c_str(), "rb");
      if (!wav) return;  // not created yet
      std::setvbuf(wav, nullptr, _IONBF, 0);
    }
    struct stat st {};
    if (::fstat(::fileno(wav), &st) != 0) return;
    const std::int64_t read = soundFrames * frameBytes() + static_cast<std::int64_t>(soundPending.size());
    std::int64_t available = static_cast<std::int64_t>(st.st_size) - kWavHeaderBytes - read;
    available -= available % frameBytes();  // a frame still being written waits
    if (available > 0) {
      const std::size_t old = soundPending.size();
      soundPending.resize(old + static_cast<std::size_t>(available));
      if (std::fseek(wav, kWavHeaderBytes + static_cast<long>(read), SEEK_SET) != 0 ||
          std::fread(soundPending.data() + old, 1, static_cast<std::size_t>(available), wav) !=
              static_cast<std::size_t>(available))
        soundPending.resize(old);
    }
    std::size_t at = 0;
    while (soundPending.size() - at >= packetBytes) {
      writeSound(soundPending.data() + at, packetBytes);
      at += packetBytes;
    }
    soundPending.erase(soundPending.begin(), soundPending.begin() + static_cast<std::ptrdiff_t>(at));
    if (all && !soundPending.empty()) {
      writeSound(soundPending.data(), soundPending.size());
      soundPending.clear();
    }
  }
};

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
  if (m_mux) {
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
  if (Width <= 0 || Height <= 0 || FrameTime <= 0) throw AviError("Failed to create AVI video stream");
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec) && !std::filesystem::remove(fileName, ec))
    throw AviError("Could not delete " + fileName.string() +
                   " file might be in use. Try to close the folder if it's open in Explorer");

  auto mux = std::make_unique<Muxer>();
  mux->fileName = fileName;
  mux->frameTime = FrameTime;
  mux->packet = av_packet_alloc();
  int err = avformat_alloc_output_context2(&mux->ctx, nullptr, "avi", fileName.c_str());
  if (err < 0 || !mux->packet) throw AviError("Failed to create AVI video file. Err: $" + hex8(err));

  mux->video = avformat_new_stream(mux->ctx, nullptr);
  if (!mux->video) throw AviError("Failed to create AVI video stream");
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
  mux->video->time_base = AVRational{FrameTime, 1000};
  mux->video->avg_frame_rate = AVRational{1000, FrameTime};

  if (!WavFileName.empty()) {
    mux->wavName = WavFileName;
    mux->rate = SampleRate;
    mux->channels = Channels;
    mux->packetBytes =
        static_cast<std::size_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(SampleRate) * FrameTime / 1000)) *
        static_cast<std::size_t>(mux->frameBytes());
    mux->sound = avformat_new_stream(mux->ctx, nullptr);
    if (!mux->sound) throw AviError("Failed to create AVI sound stream");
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

  err = avio_open(&mux->ctx->pb, fileName.c_str(), AVIO_FLAG_WRITE);
  if (err < 0) throw AviError("Failed to create AVI video file. Err: $" + hex8(err) + " (" + avText(err) + ")");
  err = avformat_write_header(mux->ctx, nullptr);
  if (err < 0) {
    mux->close();
    std::filesystem::remove(fileName, ec);
    throw AviError("Failed to create AVI video file. Err: $" + hex8(err) + " (" + avText(err) + ")");
  }
  m_mux = std::move(mux);
}

void AviWriter::addFrame(const RgbPicture& picture, int delayMs) {
  if (!m_mux || m_mux->failed) return;
  const int n = delayMs / m_mux->frameTime;
  if (n < 0) return;
  const AVCodecParameters* v = m_mux->video->codecpar;
  RgbPicture frame = picture;
  if (picture.width != v->width || picture.height != v->height) {
    // Unscaled, centred on black; whatever lies outside the frame is cut off.
    const int bpp = picture.bytesPerPixel();
    const std::size_t row = static_cast<std::size_t>(v->width) * static_cast<std::size_t>(bpp);
    m_canvas.assign(row * static_cast<std::size_t>(v->height), 0);
    const int dx = (v->width - picture.width) / 2;
    const int dy = (v->height - picture.height) / 2;
    const int x0 = std::max(0, dx), x1 = std::min(v->width, dx + picture.width);
    const int y0 = std::max(0, dy), y1 = std::min(v->height, dy + picture.height);
    for (int y = y0; y < y1; ++y)
      if (x1 > x0)
        std::memcpy(&m_canvas[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x0 * bpp)],
                    picture.pixels + static_cast<std::ptrdiff_t>(y - dy) * picture.stride + (x0 - dx) * bpp,
                    static_cast<std::size_t>((x1 - x0) * bpp));
    frame = RgbPicture{m_canvas.data(), v->width, v->height, static_cast<std::ptrdiff_t>(row), picture.order};
  }
  std::vector<std::uint8_t> jpeg;
  try {
    jpeg = EncodeJpeg(frame, JpegSettings{std::clamp(Quality / 100, 1, 100)});
  } catch (const JpegError& e) {
    throw AviError(std::string("Failed to add frame to AVI: ") + e.what());
  }
  m_mux->pumpSound(false);
  for (int copy = 0; copy <= n; ++copy) {
    m_mux->write(m_mux->video, jpeg.data(), jpeg.size(), m_mux->frames, 1, AVRational{m_mux->frameTime, 1000});
    ++m_mux->frames;
    bool abort = false;
    if (OnProgress) OnProgress(m_mux->frames, abort);
    if (abort) break;
  }
}

void AviWriter::finish() {
  if (!m_mux) return;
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
        const std::int64_t n = std::min<std::int64_t>(want - mux->soundFrames,
                                                      static_cast<std::int64_t>(mux->packetBytes) / mux->frameBytes());
        mux->writeSound(silence.data(), static_cast<std::size_t>(n * mux->frameBytes()));
      }
    }
  } catch (const AviError& e) {
    failure = e.what();
  }
  const int err = av_write_trailer(mux->ctx);
  const int closeErr = mux->ctx->pb ? avio_closep(&mux->ctx->pb) : 0;
  const std::filesystem::path name = mux->fileName;
  mux->close();
  if (err < 0 || closeErr < 0) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
    const int code = err < 0 ? err : closeErr;
    throw AviError("Failed to write AVI file " + name.string() + ". Err=" + hex8(code) + " (" + avText(code) +
                   "); the file was removed");
  }
  if (!failure.empty()) throw AviError(failure);
}

}  // namespace dtmf
