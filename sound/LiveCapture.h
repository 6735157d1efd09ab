#pragma once
// The analyser's live capture as an object: the sound input recorded in
// blocks of live frames (16-bit stereo at 44100 frames per second unless told
// otherwise), switched on and off by a toggle, with a closing gate, and the
// owner's analysis run for every filled block on the capture's notification
// thread, one block at a time, in recording order, while the capture is on
// and not closing. Two blocks take turns (see BlockCapture): the block being
// analysed is never the one being filled.
//
// The owner (the analyser window) makes one, sets its analysis, and hands the
// analysis results to its own thread by a hand-over of its own:
//   LiveCapture capture;
//   capture.setAnalysis([&](const CapturedBlock& block) {  // notification thread
//     results.push(Analyse(block.values, block.format));  // a plain value, no widget
//     emit resultReady();
//   });
//   capture.setDropResults([&] { results.clear(); });
//   capture.toggle();  // on
//   ...
//   capture.close();   // the window closes: no analysis runs after it returns

#include "CaptureEngine.h"
#include "CaptureFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace dtmf {

// Channels of the live capture format; its rate and block size
// (kLiveSampleRate, kLiveFrames) belong to the live profile (BlockProfile.h).
inline constexpr int kLiveChannels = 2;

class LiveCapture {
 public:
  // The analysis of one filled block: the whole block (blockFrames frames,
  // channels interleaved) with the format it was recorded in. Called on the
  // capture's notification thread; the values are valid until it returns. It
  // must not wait for the owner's thread (turning off waits for it). An error
  // it raises loses its block only.
  using Analysis = std::function<void(const CapturedBlock& block)>;

  LiveCapture();
  ~LiveCapture();  // off, after an analysis still running has returned
  LiveCapture(const LiveCapture&) = delete;
  LiveCapture& operator=(const LiveCapture&) = delete;

  // Setters: owner thread, while the capture is off.
  void setAnalysis(Analysis analysis);
  // Drops the owner's results still waiting for its thread: called on the
  // owner thread while no analysis runs, before each start and after each stop.
  void setDropResults(std::function<void()> drop);
  // The input of each start; an empty factory (the default) means the default sound input.
  void setSourceFactory(CaptureEngine::SourceFactory factory);
  // The format of the next start; kLiveSampleRate, kLiveChannels, kLiveFrames at first.
  void setFormat(const CaptureFormat& format);
  const CaptureFormat& format() const { return m_format; }

  // Turns the capture on when it is off and off when it is on. Starting fails
  // quietly without a sound server, an input device or the format; the
  // capture is then on all the same and the next toggle turns it off. Turning
  // off waits for an analysis that is still running. Owner thread.
  void toggle();
  // Clears on, stops the capture and waits for an analysis that is still
  // running; afterwards no analysis runs. Safe when off. Owner thread.
  void release();
  // For the window's closing: clears on, closes the gate, then release().
  void close();

  // The capture is on. Written by the owner thread, read by the notification thread.
  bool on() const { return m_on.load(); }
  void setOn(bool on) { m_on.store(on); }
  // The gate: while closing, no block is analysed. Owner thread; read by the notification thread.
  bool closing() const { return m_closing.load(); }
  void setClosing(bool closing) { m_closing.store(closing); }
  // Frames per block, set at each start; the analysis takes this many values.
  std::int32_t frames() const { return m_frames.load(); }
  // True while the input records blocks (false when off, or on without a
  // working input). Owner thread.
  bool recording() const { return m_engine.recording(); }
  // The engine under the capture, for its input's state (inputLost, inputRestored).
  CaptureEngine& engine() { return m_engine; }

  // The notification for a filled block: runs the analysis while the capture
  // is on and not closing. Called on the notification thread.
  void blockFilled(const CapturedBlock& block);

 private:
  void dropResults();

  std::atomic<bool> m_on{false};
  std::atomic<bool> m_closing{false};
  std::atomic<std::int32_t> m_frames{kLiveFrames};
  CaptureFormat m_format{kLiveSampleRate, kLiveChannels, kLiveFrames};
  Analysis m_analysis;
  std::function<void()> m_dropResults;
  CaptureEngine m_engine;  // last: stopped before the analysis goes
};

}  // namespace dtmf
