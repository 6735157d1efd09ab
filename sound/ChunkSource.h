#pragma once
// A recording input that hands over its sound in chunks of its own size.
// The live capture collects the chunks into blocks (BlockCapture). The default
// input is QtAudioChunkSource; tests put a fake source here to inject faults.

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

  virtual ~ChunkSource() = default;

  // Opens the input for the format and starts recording. False, quietly,
  // when it cannot (no sound server, no input device, format refused);
  // onChunk is then never called.
  virtual bool start(const CaptureFormat& format, ChunkFn onChunk) = 0;

  // Stops recording and returns only after the last onChunk call has
  // returned. Safe when never started, or when the input has already ended.
  virtual void stop() = 0;

  // True while recording; false before start, after stop, and once the input
  // has ended on its own (device lost, sound server gone).
  virtual bool active() const = 0;
};

}  // namespace dtmf
