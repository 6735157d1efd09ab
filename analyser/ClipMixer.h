#pragma once
// The generator's mixer: the tone clips that are sounding, summed into one
// stream of 16-bit stereo frames. Any number of clips may sound at once,
// copies of one clip included, each from its own start. Thread-safe: clips are
// started on the user-interface thread and mixed on the output's thread.
//
// The output takes frames in chunks, some time ahead of hearing them. A clip
// started between two chunks begins at the frame that matches the time of its
// start rather than at the next chunk's first frame, so clips started at even
// intervals sound at even intervals.

#include "ToneClips.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace dtmf {

class ClipMixer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ClipMixer(ToneClips clips);

  const ToneClips& clips() const { return m_clips; }

  // Starts clip index (0..15) beside whatever sounds, at the frame of time at.
  // Returns false, and starts nothing, while the mixer is closed (no output
  // takes its frames). Any thread.
  bool start(int index, Clock::time_point at = Clock::now());

  // An output takes the frames from now on / no longer does: closing drops
  // every sounding clip. Any thread.
  void open();
  void close();
  bool isOpen() const;

  // Fills out (interleaved left, right) with the next out.size() / 2 frames,
  // taken at time now: the sum of the sounding clips, held within 16 bits;
  // silence when none sounds. Clips that have ended drop out. The output's
  // thread.
  void mix(std::span<std::int16_t> out, Clock::time_point now = Clock::now());

  // Closes the mixer when no clip has sounded for idle; returns whether it
  // did. The output's thread.
  bool closeIfIdle(Clock::duration idle, Clock::time_point now = Clock::now());

  // Clips sounding or about to.
  std::size_t sounding() const;

 private:
  struct Voice {
    int clip = 0;
    std::int64_t start = 0;  // stream frame of the clip's first frame
    std::size_t frame = 0;   // next frame of the clip to mix
  };
  // Stream frame that matches time t (guarded by m_mutex).
  std::int64_t frameAt(Clock::time_point t) const;

  const ToneClips m_clips;
  mutable std::mutex m_mutex;
  // --- guarded by m_mutex ---
  std::vector<Voice> m_voices;
  bool m_open = false;
  Clock::time_point m_lastSound;
  std::int64_t m_mixed = 0;  // frames handed to the output since it opened
  // Recent chunks: the time each was taken and the stream frame after it.
  struct Chunk {
    Clock::time_point taken;
    std::int64_t end = 0;
  };
  std::deque<Chunk> m_chunks;
  // --- the output's thread only ---
  std::vector<std::int32_t> m_sum;
};

}  // namespace dtmf
