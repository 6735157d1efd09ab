#pragma once
// The capture into a WAV file as an object: a toggle over its own recorder
// (WavRecorder: a capture engine of its own in half-second blocks, the file
// written on its notification thread). The video recording owns one and
// records its sound with it:
//   capture.record(out_dir / "~AWTemp.wav", 44100, 2, 16);  // starts
//   ...
//   capture.record(out_dir / "~AWTemp.wav", 44100, 2, 16);  // stops: the file is complete

#include "WavRecorder.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace dtmf {

class FileCapture {
 public:
  FileCapture() = default;
  ~FileCapture();  // stops, completing the file
  FileCapture(const FileCapture&) = delete;
  FileCapture& operator=(const FileCapture&) = delete;

  // Starts the capture into fileName when it is off, stops it when it is on.
  // When the stopping call returns, every recorded frame is in the file, its
  // final header is written and it is closed, also when no sound arrived (0
  // data bytes). A file that cannot be created or whose placeholder header
  // cannot be written throws std::system_error before any input is opened,
  // and leaves the capture off. Owner thread.
  void record(const std::filesystem::path& fileName, int sampleRate, std::int16_t channels, std::int16_t bitsPerSample);
  // For the window's closing: stops a capture that is still on and completes its file.
  void release();

  // The capture is on: from a starting call to the stopping one, also after
  // the recorder has stopped early (a failed write, the size limit). Owner thread.
  bool on() const { return m_on.load(); }

  // The recorder: its failure() after a stop, its stoppedEarly() signal, the
  // input it records from. Owner thread.
  WavRecorder& recorder() { return m_recorder; }

 private:
  std::atomic<bool> m_on{false};
  WavRecorder m_recorder;
};

}  // namespace dtmf
