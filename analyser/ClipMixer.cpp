#include "ClipMixer.h"

#include <algorithm>
#include <limits>

namespace dtmf {

namespace {

// Chunks that set the output's pace: long enough to hold some that came on
// time, short enough to follow the output's clock drifting from ours.
constexpr auto kPaceWindow = std::chrono::seconds(1);

std::size_t framesOf(const ToneClip& clip) {
  return (clip.size() - kToneClipHeaderBytes) / (2 * kToneClipChannels);
}

}  // namespace

ClipMixer::ClipMixer(ToneClips clips) : m_clips(std::move(clips)) {}

// The output keeps its buffer filled: when a chunk is taken, the frames
// before its end are those due up to then. A chunk taken late (the output's
// thread was held up) shows less ahead than one taken on time, so the pace is
// the most any recent chunk showed: frames = end - rate * taken, at most.
std::int64_t ClipMixer::frameAt(Clock::time_point t) const {
  if (m_chunks.empty()) return m_mixed;
  auto ahead = std::numeric_limits<double>::lowest();
  for (const Chunk& c : m_chunks) {
    const double taken = std::chrono::duration<double>(c.taken - m_chunks.front().taken).count();
    ahead = std::max(ahead, double(c.end) - taken * kToneClipRate);
  }
  const double since = std::chrono::duration<double>(t - m_chunks.front().taken).count();
  return std::max(m_mixed, static_cast<std::int64_t>(ahead + since * kToneClipRate));
}

bool ClipMixer::start(int index, Clock::time_point at) {
  if (index < 0 || index >= kToneClipCount) return false;
  std::lock_guard lock(m_mutex);
  if (!m_open) return false;
  m_voices.push_back({index, frameAt(at), 0});
  m_lastSound = at;
  return true;
}

void ClipMixer::open() {
  std::lock_guard lock(m_mutex);
  m_open = true;
  m_lastSound = Clock::now();
  m_mixed = 0;
  m_chunks.clear();
}

void ClipMixer::close() {
  std::lock_guard lock(m_mutex);
  m_open = false;
  m_voices.clear();
}

bool ClipMixer::isOpen() const {
  std::lock_guard lock(m_mutex);
  return m_open;
}

std::size_t ClipMixer::sounding() const {
  std::lock_guard lock(m_mutex);
  return m_voices.size();
}

void ClipMixer::mix(std::span<std::int16_t> out, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  const std::size_t frames = out.size() / kToneClipChannels;
  const std::int64_t first = m_mixed;
  m_mixed += static_cast<std::int64_t>(frames);
  m_chunks.push_back({now, m_mixed});
  while (now - m_chunks.front().taken > kPaceWindow) m_chunks.pop_front();

  if (m_voices.empty()) {
    std::fill(out.begin(), out.end(), std::int16_t(0));
    return;
  }
  m_lastSound = now;
  m_sum.assign(out.size(), 0);
  for (Voice& v : m_voices) {
    const ToneClip& clip = m_clips[static_cast<std::size_t>(v.clip)];
    const std::int64_t offset = std::max<std::int64_t>(0, v.start - first);
    if (offset >= static_cast<std::int64_t>(frames)) continue;  // starts in a later chunk
    const std::size_t n = std::min(frames - std::size_t(offset), framesOf(clip) - v.frame);
    // The clip's values: little-endian 16-bit words after its header.
    const std::uint8_t* p = clip.data() + kToneClipHeaderBytes + v.frame * 2 * kToneClipChannels;
    std::int32_t* sum = m_sum.data() + offset * kToneClipChannels;
    for (std::size_t i = 0; i < n * kToneClipChannels; ++i, p += 2)
      sum[i] += static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    v.frame += n;
  }
  std::erase_if(m_voices, [this](const Voice& v) { return v.frame >= framesOf(m_clips[std::size_t(v.clip)]); });
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(m_sum[i], INT16_MIN, INT16_MAX));
}

bool ClipMixer::closeIfIdle(Clock::duration idle, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  if (!m_open || !m_voices.empty() || now - m_lastSound < idle) return false;
  m_open = false;
  return true;
}

}  // namespace dtmf
