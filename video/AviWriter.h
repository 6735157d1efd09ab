#pragma once
// An AVI video of Motion-JPEG frames with a PCM sound track taken from a WAV
// file: the spectrum video. Frames are added as they are grabbed, each a
// picture held for a whole number of frame times; the sound is taken from the
// WAV file while it is being recorded and completed from it at the end, from
// time 0 of the video. Standard library, libjpeg and libavformat; no Qt. One
// writer is used by one thread at a time.

#include "JpegEncoder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dtmf {

// Quality of the frames on the compressor scale 0..10000 (6000: JPEG quality 60).
inline constexpr int kVideoQuality = 6000;
// Frame time of the spectrum video in milliseconds (25 frames per second).
inline constexpr int kVideoFrameTimeMs = 40;

// A failure of the writer; what() is the message for the user.
class AviError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AviWriter {
 public:
  // Settings, read by open().
  int Width = 320;  // frame size in pixels
  int Height = 240;
  int FrameTime = kVideoFrameTimeMs;  // milliseconds per frame
  int Quality = kVideoQuality;        // 0..10000
  // The sound track: a 16-bit PCM WAV file (canonical 44-byte header) that
  // may still be growing while frames are added; empty: no sound stream.
  std::filesystem::path WavFileName;
  // Sound format of that file (the recorder's).
  int SampleRate = 44100;
  int Channels = 2;
  // Raised for every frame written with the total so far; setting abort
  // ends the current addFrame() without its remaining copies.
  std::function<void(std::int64_t frameCount, bool& abort)> OnProgress;

  AviWriter();
  ~AviWriter();  // an unfinished video is closed as far as it got
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Creates the file `fileName` as a new video with a video stream (and a
  // sound stream when WavFileName is set); the frame count starts at 0. The
  // file is created new: an existing file of that name, or a link there,
  // makes it throw AviError and is left as it is. Throws AviError when the
  // file cannot be created or its header not be written; nothing is open
  // then and nothing is left behind.
  void open(const std::filesystem::path& fileName);

  // Like open(), in `dir` under the name stem.avi, or stem-2.avi,
  // stem-3.avi... when that is taken (see FreeFileName.h); returns the name.
  std::filesystem::path openNew(const std::filesystem::path& dir, const std::string& stem);

  // Adds `picture` for delayMs: with n = delayMs / FrameTime (truncated toward
  // zero), nothing when n < 0, else n + 1 copies. Each copy is the picture
  // unscaled, centred on a black frame of Width x Height (cropped when
  // larger). Sound recorded into WavFileName meanwhile is added alongside.
  // Throws AviError when a frame cannot be written; the video stays open and
  // finish() closes it as far as it got.
  void addFrame(const RgbPicture& picture, int delayMs);

  // Completes the video: the rest of the sound file (the file must be
  // complete), silence after it up to the video's length, the index and the
  // header. When they cannot be written (the disk is full), the frames that
  // reached the file are kept and its headers completed in place (see
  // AviRepair.h), and AviError says that the video is kept up to the
  // failure. Either way the writer is closed and the file is a video that
  // plays. A frame that failed earlier (addFrame threw) is reported again.
  void finish();

  bool isOpen() const;
  std::int64_t frameCount() const;
  // Sound frames added so far.
  std::int64_t soundFrames() const;

 private:
  struct Muxer;
  void openFile(int fd, const std::filesystem::path& fileName);  // takes fd

  std::unique_ptr<Muxer> m_mux;
  std::vector<std::uint8_t> m_canvas;  // a frame of another size than the picture's
};

}  // namespace dtmf
