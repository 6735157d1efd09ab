#pragma once
// A recording input that hands over its sound in chunks of its own size.
// The live capture collects the chunks into blocks (BlockCapture). The default
// input is PulseChunkSource; tests put a fake source here to inject faults.

#include "CaptureFormat.h"

#include <cstddef>
#include <functional>
#include <span>

namespace dtmf {

class ChunkSource {
 public:
  // Receives the recorded bytes in recording order. Called on the source's
  // own thread, one call at a time.
  using ChunkFn = std::function<void(std::span<const std::byte> chunk)>;
  // Receives the input's availability once it has started: false when the
  // input is lost (the sound server went away), true when it records again.
  // Called on the source's own thread, between chunks.
  using StateFn = std::function<void(bool available)>;

  virtual ~ChunkSource() = default;

  // Opens the input for the format and starts recording. False, quietly,
  // when it cannot (no sound server, no input device, format refused);
  // onChunk is then never called.
  virtual bool start(const CaptureFormat& format, ChunkFn onChunk) = 0;

  // Stops recording and returns only after the last onChunk (and onState)
  // call has returned. Safe when never started, or when the input has already
  // ended.
  virtual void stop() = 0;

  // True while recording; false before start, after stop, and while the
  // input is lost or once it has ended on its own.
  virtual bool active() const = 0;

  // Where a source that outlives the loss of its input (it reconnects by
  // itself) reports the loss and the return. Sources whose input simply ends
  // never call it. Set before start(), on the controlling thread.
  void setStateHandler(StateFn onState) { m_onState = std::move(onState); }

 protected:
  // Called on the source's own thread.
  void reportState(bool available) const {
    if (m_onState) m_onState(available);
  }

 private:
  StateFn m_onState;
};

}  // namespace dtmf
