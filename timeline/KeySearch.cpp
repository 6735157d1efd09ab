/*
 * Streams one WAV file through one or more KeyDetectors and hands their keys on in order of start.
 * open resets the state, checks the requested channels against the file, and builds one detector
 * (or one per channel for Each), each with a queue in m_found. run then alternates reading a
 * block, feeding the detectors through hear, and passing on settled keys through flush. After the
 * last read it finishes the detectors and flushes all that remain.
 */
#include "KeySearch.h"

#include <algorithm>

namespace dtmf {

bool ParseTimelineChannels(std::string_view text, TimelineChannels& channels) {
  if (text == "mix")
    channels = TimelineChannels::Mix;
  else if (text == "left")
    channels = TimelineChannels::Left;
  else if (text == "right")
    channels = TimelineChannels::Right;
  else if (text == "each")
    channels = TimelineChannels::Each;
  else
    return false;
  return true;
}

KeySearch::KeySearch(TimelineChannels channels) : m_channels(channels) {}

KeySearch::~KeySearch() = default;

bool KeySearch::open(const std::filesystem::path& fileName) {
  // Clearing first means a failed open leaves no detectors, so a later run returns false at once.
  m_error.clear();
  m_detectors.clear();
  m_found.clear();
  if (!m_stream.open(fileName)) return false;
  const std::size_t count = format().channels;
  if (m_channels == TimelineChannels::Right && count < 2) {
    m_error = "cannot decode: has no right channel";
    return false;
  }
  if (m_channels == TimelineChannels::Each && count > kMaxEachChannels) {
    m_error = "cannot decode: " + std::to_string(count) + " channels, --channel each takes up to " +
              std::to_string(kMaxEachChannels);
    return false;
  }
  // A stereo file searched with Each gets two detectors; Mix, Left and Right get one.
  const std::size_t detectors = m_channels == TimelineChannels::Each ? count : 1;
  for (std::size_t i = 0; i < detectors; ++i) m_detectors.push_back(std::make_unique<KeyDetector>(format().sampleRate));
  // One queue per detector, indexed like m_detectors.
  m_found.resize(detectors);
  return true;
}

std::string KeySearch::channelName(std::size_t detector) const {
  if (m_channels != TimelineChannels::Each) return "";
  if (format().channels == 2) return detector == 0 ? "left" : "right";
  return std::to_string(detector + 1);
}

bool KeySearch::run(const KeyHandler& onKey, const std::atomic<bool>* cancel) {
  if (m_detectors.empty()) return false;
  const std::size_t count = format().channels;
  // Keeps each read near kValuesPerRead values: stereo gives 4096 frames and 300 channels give 27;
  // a count above 8192 still reads one frame.
  const std::size_t framesPerRead = std::max<std::size_t>(1, kValuesPerRead / count);
  m_frames.resize(framesPerRead * count);
  m_mono.resize(framesPerRead);
  for (;;) {
    // Cancel is checked once per read, so a cancel set inside onKey stops the search before the
    // next block.
    if (cancel && cancel->load()) return false;
    const std::size_t n = m_stream.read(m_frames.data(), framesPerRead);
    if (n == 0) break;
    hear(m_frames.data(), n);
    flush(false, onKey);
  }
  // Finishing before the last flush lets keys still sounding at the end of the file be reported.
  for (const auto& detector : m_detectors) detector->finish();
  flush(true, onKey);
  // A zero from read also ends a failed read, so the stream's error decides the result; keys found
  // before a cut-short data chunk have already been handed on.
  return m_stream.error().empty();
}

// Gives n frames to the detectors: each channel to its own, one channel, or the
// average of all.
void KeySearch::hear(const float* frames, std::size_t n) {
  const std::size_t count = format().channels;
  float* mono = m_mono.data();
  if (m_channels == TimelineChannels::Each) {
    for (std::size_t c = 0; c < count; ++c) {
      for (std::size_t i = 0; i < n; ++i) mono[i] = frames[i * count + c];
      m_detectors[c]->process(mono, n);
    }
  } else if (m_channels == TimelineChannels::Mix && count == 2) {
    // Stereo Mix averages the two samples of each frame.
    for (std::size_t i = 0; i < n; ++i) mono[i] = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
    m_detectors[0]->process(mono, n);
  } else if (m_channels == TimelineChannels::Mix && count > 1) {
    const float scale = 1.0f / static_cast<float>(count);
    for (std::size_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < count; ++c) sum += frames[i * count + c];
      mono[i] = sum * scale;
    }
    m_detectors[0]->process(mono, n);
  } else {
    // This branch covers Left, Right, and Mix on a mono file; Right reads channel 1, which open
    // has checked exists.
    const std::size_t c = m_channels == TimelineChannels::Right ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) mono[i] = frames[i * count + c];
    m_detectors[0]->process(mono, n);
  }
}

// Hands on every key that no detector can still precede (all: every key left).
void KeySearch::flush(bool all, const KeyHandler& onKey) {
  // 1e300 stands for no limit; with all it stays, so every queued key passes.
  double settled = 1e300;
  for (std::size_t i = 0; i < m_detectors.size(); ++i) {
    for (const DetectedKey& k : m_detectors[i]->takeKeys()) m_found[i].push_back(k);
    // The earliest time any detector could still report a key start; keys that start later must
    // wait.
    if (!all) settled = std::min(settled, m_detectors[i]->settledSeconds());
  }
  for (;;) {
    // first stays at m_found.size() while no queue holds a key; on equal starts, the lower
    // detector index wins because the comparison is strict.
    std::size_t first = m_found.size();
    for (std::size_t i = 0; i < m_found.size(); ++i)
      if (!m_found[i].empty() &&
          (first == m_found.size() || m_found[i].front().startSeconds < m_found[first].front().startSeconds))
        first = i;
    // With settled at 0.50 s, a key at 0.30 s is handed on and one at 0.60 s waits for a later
    // flush.
    if (first == m_found.size() || m_found[first].front().startSeconds > settled) return;
    onKey(m_found[first].front(), first);
    m_found[first].pop_front();
  }
}

}  // namespace dtmf
