#include "RecoverRecording.h"

#include "AviRepair.h"
#include "FreeFileName.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

namespace dtmf {

namespace {

constexpr std::int64_t kWavHeaderBytes = 44;
// A video and its sound file are written side by side until the program
// ends: their last changes lie at most this far apart.
constexpr std::int64_t kPairingSeconds = 10;

bool endsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A file of the folder, opened without following a link and locked; closed
// with its lock at the end.
struct OpenFile {
  std::filesystem::path name;
  int fd = -1;
  std::int64_t modified = 0;  // seconds
  std::int64_t size = 0;
  OpenFile() = default;
  OpenFile(OpenFile&& other) noexcept { *this = std::move(other); }
  OpenFile& operator=(OpenFile&& other) noexcept {
    std::swap(name, other.name), std::swap(fd, other.fd);
    modified = other.modified, size = other.size;
    return *this;
  }
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for update; nothing for a link, another kind of entry,
// or a file that a running recording holds.
std::optional<OpenFile> openUnlocked(const std::filesystem::path& name) {
  OpenFile file;
  file.name = name;
  file.fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  file.modified = st.st_mtim.tv_sec;
  file.size = st.st_size;
  return file;
}

// The format of a temporary sound file (a canonical 44-byte PCM header).
std::optional<AviSoundSource> soundOf(const OpenFile& wav) {
  std::uint8_t h[kWavHeaderBytes];
  if (wav.size < kWavHeaderBytes || ::pread(wav.fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return {};
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 || std::memcmp(h + 36, "data", 4) != 0)
    return {};
  AviSoundSource s;
  s.fd = wav.fd;
  s.dataOffset = kWavHeaderBytes;
  s.channels = h[22] | h[23] << 8;
  s.sampleRate = static_cast<int>(h[24] | h[25] << 8 | h[26] << 16 | static_cast<std::uint32_t>(h[27]) << 24);
  s.blockAlign = h[32] | h[33] << 8;
  s.bitsPerSample = h[34] | h[35] << 8;
  if ((h[20] | h[21] << 8) != 1 || s.blockAlign <= 0) return {};
  s.frames = (wav.size - kWavHeaderBytes) / s.blockAlign;
  return s;
}

// Writes the sizes of a sound file's header for the whole frames it holds.
bool completeSoundHeader(const OpenFile& wav, const AviSoundSource& sound) {
  const std::int64_t data = std::min<std::int64_t>(sound.frames * sound.blockAlign, 0xFFFFFFFFll - 36);
  const auto riff = static_cast<std::uint32_t>(data + 36);
  const auto bytes = static_cast<std::uint32_t>(data);
  const std::uint8_t r[4] = {static_cast<std::uint8_t>(riff), static_cast<std::uint8_t>(riff >> 8),
                             static_cast<std::uint8_t>(riff >> 16), static_cast<std::uint8_t>(riff >> 24)};
  const std::uint8_t d[4] = {static_cast<std::uint8_t>(bytes), static_cast<std::uint8_t>(bytes >> 8),
                             static_cast<std::uint8_t>(bytes >> 16), static_cast<std::uint8_t>(bytes >> 24)};
  return ::pwrite(wav.fd, r, 4, 4) == 4 && ::pwrite(wav.fd, d, 4, 40) == 4 &&
         ::ftruncate(wav.fd, kWavHeaderBytes + data) == 0;
}

// What FFmpeg reads in a video: its video packets and sound frames. Nothing
// when it cannot open it.
struct ReadBack {
  std::int64_t videoFrames = 0;
  std::int64_t soundFrames = 0;
};
std::optional<ReadBack> readBack(const std::filesystem::path& name) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, name.c_str(), nullptr, nullptr) < 0) return {};
  ReadBack counts;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(ctx, packet) >= 0) {
      const AVCodecParameters* p = ctx->streams[packet->stream_index]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_VIDEO) ++counts.videoFrames;
      if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->block_align > 0)
        counts.soundFrames += packet->size / p->block_align;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&ctx);
  return counts;
}

// Keeps a temporary sound file under a name of its own, with a valid header.
void keepSound(OpenFile& wav, const std::optional<AviSoundSource>& sound, RecoveredRecording& r) {
  if (sound) completeSoundHeader(wav, *sound);
  try {
    r.keptSound = MoveToFreeName(wav.name, wav.name.parent_path(), "recovered-sound", ".wav");
  } catch (const std::system_error& e) {
    r.problem += std::string(r.problem.empty() ? "" : "; ") + e.what();
  }
}

}  // namespace

std::vector<RecoveredRecording> RecoverRecordings(const std::filesystem::path& dir) {
  std::vector<OpenFile> videos, sounds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const bool sound = name.rfind(kTemporarySoundPrefix, 0) == 0 && endsWith(name, ".wav");
    if (!sound && !endsWith(name, ".avi")) continue;
    std::optional<OpenFile> file = openUnlocked(entry.path());
    if (!file) continue;
    if (sound) {
      sounds.push_back(std::move(*file));
      continue;
    }
    try {
      if (!AviIsComplete(file->fd)) videos.push_back(std::move(*file));
    } catch (const AviError&) {
      // Not a video this program writes: not ours to touch.
    }
  }
  std::sort(videos.begin(), videos.end(), [](const OpenFile& a, const OpenFile& b) { return a.name < b.name; });

  // Each sound file goes with the unfinished video last changed nearest to it.
  std::vector<int> soundOfVideo(videos.size(), -1);
  for (std::size_t s = 0; s < sounds.size(); ++s) {
    int best = -1;
    for (std::size_t v = 0; v < videos.size(); ++v) {
      const std::int64_t apart = std::abs(videos[v].modified - sounds[s].modified);
      if (soundOfVideo[v] < 0 && apart <= kPairingSeconds &&
          (best < 0 || apart < std::abs(videos[static_cast<std::size_t>(best)].modified - sounds[s].modified)))
        best = static_cast<int>(v);
    }
    if (best >= 0) soundOfVideo[static_cast<std::size_t>(best)] = static_cast<int>(s);
  }

  std::vector<RecoveredRecording> results;
  std::vector<bool> soundUsed(sounds.size(), false);
  for (std::size_t v = 0; v < videos.size(); ++v) {
    RecoveredRecording r;
    r.video = videos[v].name;
    OpenFile* wav = soundOfVideo[v] >= 0 ? &sounds[static_cast<std::size_t>(soundOfVideo[v])] : nullptr;
    std::optional<AviSoundSource> sound = wav ? soundOf(*wav) : std::nullopt;
    if (wav) {
      soundUsed[static_cast<std::size_t>(soundOfVideo[v])] = true;
      r.temporarySound = wav->name;
    }
    try {
      const AviRepairResult done = RepairAvi(videos[v].fd, sound ? &*sound : nullptr);
      r.videoFrames = done.videoFrames;
      r.soundFrames = done.soundFrames;
      r.soundAdded = done.soundFramesAdded > 0;
      if (wav) {
        // The sound file goes only when the video, read back, holds all of it.
        const std::optional<ReadBack> check = readBack(r.video);
        const bool whole = sound && check && check->videoFrames == done.videoFrames &&
                           check->soundFrames == done.soundFrames && done.soundFrames >= sound->frames;
        if (whole && ::unlink(wav->name.c_str()) == 0)
          r.temporarySoundRemoved = true;
        else
          keepSound(*wav, sound, r);
      }
    } catch (const AviError& e) {
      r.problem = std::string(e.what());
      if (wav) keepSound(*wav, sound, r);
    }
    results.push_back(std::move(r));
  }

  // Sound files without a video.
  for (std::size_t s = 0; s < sounds.size(); ++s) {
    if (soundUsed[s]) continue;
    RecoveredRecording r;
    r.temporarySound = sounds[s].name;
    const std::optional<AviSoundSource> sound = soundOf(sounds[s]);
    if (sounds[s].size <= kWavHeaderBytes || (sound && sound->frames == 0)) {
      // Nothing was recorded into it: it goes without a word.
      ::unlink(sounds[s].name.c_str());
      continue;
    }
    keepSound(sounds[s], sound, r);
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace dtmf
