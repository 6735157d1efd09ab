#pragma once
// Capture of the sound input into a WAV file: a capture engine of its own in
// half-second blocks, each block appended to the file on the capture's
// notification thread while the input fills the next one, and the final
// header written when the capture stops.
//
// The file is a valid WAV file at every moment: its header is written first
// (sizes 0), and its RIFF and data sizes are brought up to date after each
// block, so that a program killed while recording leaves a file that standard
// tools read with every block written so far; once stopped the header counts
// every byte appended. A failed write (a full disk) or the size limit of the
// format ends the appending at once; the recorder then completes the file
// with what was written and reports it by stoppedEarly().
//
// The file is always created new, never through a link: at the name asked
// for when nothing is there, else at a unique name beside it (the name with
// "-XXXXXX" before the extension, e.g. "~AWTemp-k3X9aQ.wav"). A file or link
// already at the name is left as it is (a file left by an earlier run that
// ended while recording is not emptied: it can still be recovered). start()
// and fileName() tell which name was taken. The file is locked (flock) while
// it is being recorded, so that a recovery of unfinished recordings in
// another process leaves it alone.

#include "CaptureEngine.h"
#include "WavFile.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

namespace dtmf {

class WavRecorder : public QObject {
  Q_OBJECT

 public:
  // The most data bytes a WAV file can describe: its RIFF size (data + 36)
  // is a 32-bit count. Kept to whole frames of blockAlign bytes.
  static std::uint32_t MaxDataBytes(std::uint32_t blockAlign);

  explicit WavRecorder(QObject* parent = nullptr);
  ~WavRecorder() override;  // stops, completing the file

  // Creates a new file (fileName, or a unique name beside it when fileName
  // is taken: see above), writes its header and starts the capture; returns
  // the name of the file. Throws std::system_error when the file cannot be
  // created or the header cannot be written, std::invalid_argument for a
  // format the capture does not record (16-bit PCM only); in both cases
  // before any input is opened and with the recorder left stopped. Without a
  // working input (no sound server, no device) the start succeeds and
  // nothing is recorded. Owner thread.
  std::filesystem::path start(const std::filesystem::path& fileName, int sampleRate, int channels, int bitsPerSample);

  // The file of the current or last recording (empty before the first). Owner thread.
  const std::filesystem::path& fileName() const { return m_path; }

  // Appends the sound recorded so far, writes the final header and closes the
  // file; the file is complete when it returns. False when something could
  // not be written (failure() says what); the file is then as complete as the
  // disk allowed. Safe when stopped. Owner thread.
  bool stop();

  // Appends one block of recorded values to the open file; what the capture
  // runs for every block. Called on the capture's notification thread (or,
  // while no capture runs, on the owner's). Returns a value when the
  // appending has ended for good (a failed write, the size limit).
  std::any appendBlock(std::span<const std::int16_t> values);

  // The file is open (from start() to stop(), or until an early stop).
  bool active() const { return m_file != nullptr; }
  // Data bytes in the file so far (exact once stopped).
  std::uint64_t dataBytes() const { return m_bytes.load(); }
  // Why the last recording stopped early or its file is incomplete; empty if it did not.
  QString failure() const;

  // The input for each start; empty means the default sound input. Owner thread, while stopped.
  void setSourceFactory(CaptureEngine::SourceFactory factory) { m_engine.setSourceFactory(std::move(factory)); }
  // Lowers the data size at which a recording stops (whole frames are kept).
  // For tests of the limit; 0 restores the format's own. Owner thread, while stopped.
  void setDataLimit(std::uint64_t bytes) { m_limitOverride = bytes; }

 signals:
  // The recording stopped by itself; the file is complete with what it holds.
  void stoppedEarly(const QString& reason);
  // The input went away during the recording (no sound is appended until
  // inputRestored()), and came back; the file goes on across the gap.
  void inputLost();
  void inputRestored();

 private:
  void halt(const QString& reason);  // notification thread
  void onEarlyStop();                // owner thread
  bool completeFile();               // owner thread, capture stopped
  void setFailure(const QString& reason);

  CaptureEngine m_engine;
  WavCaptureFormat m_format;
  std::FILE* m_file = nullptr;
  std::filesystem::path m_path;
  std::uint64_t m_limit = 0;
  std::uint64_t m_limitOverride = 0;
  std::atomic<std::uint64_t> m_bytes{0};  // written by the notification thread while recording
  std::atomic<bool> m_halted{false};      // appending has ended for good
  mutable std::mutex m_failureMutex;
  QString m_failure;  // guarded by m_failureMutex
};

}  // namespace dtmf
