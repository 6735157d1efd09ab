#pragma once
// Sound input of the analyser: the live capture state and its toggle.
//
// The live capture records the default input in blocks of live_frames frames
// (16-bit stereo at 44100 frames per second) and hands every filled block to
// the window's analysis on the capture's notification thread, one block at a
// time, in recording order, unless the window is closing. Two blocks take
// turns (see BlockCapture): the block being analysed is never the one being
// filled.
//
// The capture is one CaptureEngine instance (LiveCaptureEngine()); the names
// here are a thin face over it. The window wires itself in once, at its
// creation:
//   SetLiveAnalysis(&closing, [this](std::span<const std::int16_t> block) -> std::any {
//       // notification thread: compute a plain value, touch no widget
//       return ComputeLiveAnalysis(block, live_frames, fft_points.load(), numberFormat);
//   });
//   connect(&LiveCaptureEngine(), &CaptureEngine::resultReady, this, [this] {
//       if (auto r = LiveCaptureEngine().takeResult()) /* swap into Series5/6, title */;
//   });
// Its command handler (Image2Click, N4, F4) calls ToggleLiveCapture(). On
// closing it clears live_on, sets closing and calls ReleaseLiveCapture()
// before it frees what the analysis uses; results still waiting are dropped.

#include "CaptureEngine.h"
#include "ChunkSource.h"
#include "WavRecorder.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>

namespace dtmf {

inline constexpr int kLiveChannels = 2;

// The live capture is on. Written by the user-interface thread, read by the
// notification thread.
extern std::atomic<bool> live_on;
// Frames per block, set at each start; the analysis takes this many values.
extern std::atomic<std::int32_t> live_frames;

// The analysis of one filled block (the whole block: live_frames frames,
// channels interleaved). Called on the capture's notification thread; the
// block is valid until it returns. Returns the result that the engine hands on
// (resultReady), or an empty value. It must not wait for the user-interface thread.
using LiveAnalysisHook = std::function<std::any(std::span<const std::int16_t> block)>;

// The window's closing flag and its analysis. Call on the user-interface
// thread while the live capture is off (once, at the window's creation).
void SetLiveAnalysis(const std::atomic<bool>* closing, LiveAnalysisHook analyse);
// The same for an analysis that hands nothing on through the engine.
template <class F>
requires std::is_void_v<std::invoke_result_t<F&, std::span<const std::int16_t>>>
void SetLiveAnalysis(const std::atomic<bool>* closing, F analyse) {
  SetLiveAnalysis(closing, LiveAnalysisHook([f = std::move(analyse)](std::span<const std::int16_t> block) mutable {
                    f(block);
                    return std::any();
                  }));
}

// Turns the live capture on when it is off and off when it is on. Starting
// fails quietly without a sound server, an input device or the format; live_on
// is then on all the same and the next toggle turns it off. Turning off waits
// for an analysis that is still running. User-interface thread only.
void ToggleLiveCapture();

// The capture's notification for a filled block: runs the analysis while
// live_on is set and the window is not closing, and returns its result (empty
// otherwise). Called on the notification thread.
std::any LiveCaptureCallback(std::span<const std::int16_t> block);

// The live capture's engine, made at first use and kept for the program's
// life. The window takes the analysis results from it and may set its
// hand-over; the face starts and stops it. User-interface thread.
CaptureEngine& LiveCaptureEngine();

// For the window's closing: clears live_on, stops the capture and waits for an
// analysis that is still running; after it returns no analysis runs. Safe when
// the capture is off. User-interface thread only.
void ReleaseLiveCapture();

// True while the input records blocks (false when the capture is off, or on but
// without a working input). User-interface thread.
bool LiveCaptureRecording();

// Where the live capture records from: a factory of chunk sources, called at
// each start; an empty factory (the default) means the default sound input.
// For tests that inject faults. User-interface thread, while the capture is off.
using ChunkSourceFactory = std::function<std::unique_ptr<ChunkSource>()>;
void SetLiveSourceFactory(ChunkSourceFactory factory);

// --- capture into a WAV file ---
//
// The capture into a file is a second, separate capture: its own engine
// (WavRecorder), blocks of half a second, the file written on its
// notification thread. The video recording records its sound with it:
//   RecordWav(out_dir / "~AWTemp.wav", 44100, 2, 16);  // starts
//   ...
//   RecordWav(out_dir / "~AWTemp.wav", 44100, 2, 16);  // stops: the file is complete

// The capture into a file is on. User-interface thread.
extern std::atomic<bool> rec_on;

// Starts the capture into fileName when it is off, stops it when it is on.
// When the stopping call returns, every recorded frame is in the file, its
// final header is written and it is closed, also when no sound arrived (0
// data bytes). A file that cannot be created or whose placeholder header
// cannot be written throws std::system_error before any input is opened, and
// leaves the capture off. User-interface thread only.
void RecordWav(const std::filesystem::path& fileName, int sampleRate, std::int16_t channels,
               std::int16_t bitsPerSample);

// The capture into a file's recorder, made at first use: its failure() after
// a stop, its stoppedEarly() signal (a failed write, the size limit). The
// recording stays "on" after an early stop until RecordWav stops it.
// User-interface thread.
WavRecorder& FileRecorder();

// For the window's closing: stops a capture into a file that is still on and
// completes its file. User-interface thread.
void ReleaseRecordWav();

// Where the capture into a file records from (see SetLiveSourceFactory).
void SetRecordSourceFactory(ChunkSourceFactory factory);

}  // namespace dtmf
