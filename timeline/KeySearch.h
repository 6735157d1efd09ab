#pragma once
// Every key of a WAV file: the file is streamed piece by piece, one channel
// picked or all mixed (or each channel on its own), and KeyDetector finds the
// keys. The one search behind the command-line timeline and the window's key
// marks. Standard library only.

#include "KeyDetector.h"
#include "WavStream.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dtmf {

// Which sound the detectors hear: all channels averaged, the first, the
// second, or one detector for each channel.
enum class TimelineChannels { Mix, Left, Right, Each };

// "mix", "left", "right", "each"; false for anything else.
bool ParseTimelineChannels(std::string_view text, TimelineChannels& channels);

// One search of one file; not copyable, used by one thread at a time.
class KeySearch {
 public:
  // Values decoded per read, whatever the channel count (a file may declare 65535).
  static constexpr std::size_t kValuesPerRead = 8192;
  // One detector a channel: more channels than this are refused for Each.
  static constexpr std::size_t kMaxEachChannels = 256;

  explicit KeySearch(TimelineChannels channels = TimelineChannels::Mix);
  ~KeySearch();
  KeySearch(const KeySearch&) = delete;
  KeySearch& operator=(const KeySearch&) = delete;

  // Opens fileName ("-" is standard input) and readies the detectors; once per
  // search. False when the file cannot be read or decoded, or lacks the
  // channels asked for; error() says why and status() is ReadWav's code for
  // the chunk walk.
  bool open(const std::filesystem::path& fileName);

  const WavStreamFormat& format() const { return m_stream.format(); }
  // The rate as ReadWav reports it (low 16 bits).
  std::uint16_t reportedRate() const { return m_stream.reportedRate(); }
  std::uint16_t status() const { return m_stream.status(); }
  // Why the file cannot be read or decoded; empty while all is well.
  const std::string& error() const { return m_error.empty() ? m_stream.error() : m_error; }

  // One detector, or one for each channel with TimelineChannels::Each.
  std::size_t detectorCount() const { return m_detectors.size(); }
  // The channel a detector hears as the timeline names it: empty unless each
  // channel has its own detector; "left" and "right" for two channels, else
  // "1", "2", ...
  std::string channelName(std::size_t detector) const;

  // Receives each key with the index of the detector that found it.
  using KeyHandler = std::function<void(const DetectedKey& key, std::size_t detector)>;

  // Reads the opened file to its end and hands every key to onKey in order of
  // start, each as soon as no detector can still find an earlier one. With
  // cancel, stops between reads once it is true (from any thread). Returns
  // true when the whole file was read; false on a read failure (error() says
  // why) or when cancelled. Call once, after a successful open(). Runs on the
  // caller's thread: the command's only thread, or the key marks' worker
  // thread in the window (whose user-interface thread sets cancel).
  bool run(const KeyHandler& onKey, const std::atomic<bool>* cancel = nullptr);

 private:
  void hear(const float* frames, std::size_t count);
  void flush(bool all, const KeyHandler& onKey);

  TimelineChannels m_channels;
  WavStream m_stream;
  std::string m_error;
  std::vector<std::unique_ptr<KeyDetector>> m_detectors;
  std::vector<std::deque<DetectedKey>> m_found;  // per detector, not yet handed on
  std::vector<float> m_frames, m_mono;
};

}  // namespace dtmf
