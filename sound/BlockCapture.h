#pragma once
// Live capture in blocks of exactly N frames, reported one at a time, in
// recording order, on a notification thread of the capture's own.
//
// Two blocks take turns: while the notification reads one block, the input
// fills the other. When the other block is full before the notification has
// returned, no block is free and the sound that arrives meanwhile is dropped;
// a slow notification thus loses sound between blocks, never inside one.

#include "CaptureFormat.h"
#include "ChunkSource.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace dtmf {

class BlockCapture {
 public:
  // Receives one filled block: blockFrames frames, channels interleaved.
  // Called on the capture's notification thread, one block at a time; the
  // block stays untouched until the call returns. Must not call stop() of
  // the same capture, nor wait for the thread that does.
  using BlockFn = std::function<void(std::span<const std::int16_t> block)>;
  // Receives the input's loss (false) and return (true) while capturing.
  // Called on the input's thread; it must not call stop() of the capture.
  using InputStateFn = std::function<void(bool available)>;

  // source: the input; none means the default sound input (PulseChunkSource).
  BlockCapture(const CaptureFormat& format, BlockFn onBlock, std::unique_ptr<ChunkSource> source = {});
  ~BlockCapture();  // stops
  BlockCapture(const BlockCapture&) = delete;
  BlockCapture& operator=(const BlockCapture&) = delete;

  // Opens the input and starts capturing into the first block. False,
  // quietly, when the input cannot be opened; stop() is still safe then.
  bool start();

  // Stops the input, then waits for a notification that is still running.
  // A filled block that was not yet reported is dropped. Afterwards no
  // notification runs and start() may be called again.
  void stop();

  // Stops the input like stop(), but first hands the sound recorded so far
  // to the notification: the filled blocks not yet reported, in order, then
  // the whole frames of the block being filled (a shorter block). Returns
  // after the last of these notifications. For captures that keep every
  // frame (a recording into a file).
  void finish();

  // True while the input records (false while it is lost, or once it has
  // ended on its own).
  bool capturing() const;

  // Where the loss of the input and its return are reported. The capture
  // goes on across a loss. Set while stopped.
  void setInputStateHandler(InputStateFn onState) { m_onInputState = std::move(onState); }
  // What becomes of the block being filled when the input is lost: dropped
  // (the default: every block is one stretch of sound), or kept with its
  // whole frames and filled on after the return (nothing recorded is lost).
  // Set while stopped.
  void setKeepAcrossLoss(bool keep) { m_keepAcrossLoss = keep; }

  const CaptureFormat& format() const { return m_format; }
  // Blocks whose notification has returned; each of them is free again.
  std::uint64_t blocksReported() const { return m_blocksReported.load(); }
  // Bytes of sound dropped because no block was free.
  std::uint64_t bytesDropped() const { return m_bytesDropped.load(); }

 private:
  void onChunk(std::span<const std::byte> chunk);  // source thread
  void onInputState(bool available);               // source thread
  void notifyLoop();                               // notification thread
  void resetBlocks();
  void stopInput(bool drain);

  CaptureFormat m_format;
  BlockFn m_onBlock;
  InputStateFn m_onInputState;
  bool m_keepAcrossLoss = false;
  std::unique_ptr<ChunkSource> m_source;
  std::array<std::vector<std::int16_t>, 2> m_blocks;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Guarded by m_mutex:
  std::array<bool, 2> m_free{};
  int m_filling = -1;           // block being filled, -1 when none is free
  std::size_t m_fillBytes = 0;  // bytes already in the filling block
  std::array<int, 2> m_full{};  // filled blocks waiting, oldest first
  int m_fullCount = 0;
  std::uint64_t m_streamBytes = 0;  // bytes received since start
  bool m_stopping = false;
  bool m_drain = false;  // report what is recorded before the notification thread ends

  std::thread m_notifier;
  bool m_started = false;  // touched by the controlling thread only
  std::atomic<std::uint64_t> m_blocksReported{0};
  std::atomic<std::uint64_t> m_bytesDropped{0};
};

}  // namespace dtmf
