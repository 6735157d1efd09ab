#pragma once
// Sound input of the analyser: the names of the live capture and of the
// capture into a file, as thin faces over the program's capture objects.
//
// The objects themselves belong to the analyser window: its live view owns a
// LiveCapture, its video recording a FileCapture. The window makes them the
// program's at its creation (one window per program), and the names here act
// on them; with none made the program's, they do nothing (and read off).

#include "CaptureEngine.h"
#include "FileCapture.h"
#include "LiveCapture.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace dtmf {

// --- live capture ---

// Makes capture the program's live capture (null: none). A live capture
// that was the program's before is turned off first. User-interface thread.
void UseLiveCapture(LiveCapture* capture);
// Leaves the program without a live capture if capture is the program's.
void DropLiveCapture(LiveCapture* capture);

// The live capture is on: reads and writes the program's live capture's flag.
struct LiveOnFlag {
  bool load() const;
  void store(bool on);
  operator bool() const { return load(); }
  LiveOnFlag& operator=(bool on) {
    store(on);
    return *this;
  }
};
extern LiveOnFlag live_on;

// Frames per block, set at each start of the program's live capture.
struct LiveFramesValue {
  std::int32_t load() const;
  operator std::int32_t() const { return load(); }
};
extern LiveFramesValue live_frames;

// The program's live capture on when it is off and off when it is on (see
// LiveCapture::toggle). User-interface thread only.
void ToggleLiveCapture();

// The notification for a filled block of the program's live capture: its
// analysis runs while the capture is on and the window is not closing.
// Called on the notification thread.
void LiveCaptureCallback(const CapturedBlock& block);

// Clears live_on, stops the program's live capture and waits for an analysis
// that is still running. Safe when off or when there is none. User-interface thread.
void ReleaseLiveCapture();

// True while the program's live capture records blocks. User-interface thread.
bool LiveCaptureRecording();

// --- capture into a WAV file ---

// Makes capture the program's capture into a file (null: none). User-interface thread.
void UseFileCapture(FileCapture* capture);
// Leaves the program without one if capture is the program's.
void DropFileCapture(FileCapture* capture);

// The capture into a file is on. User-interface thread.
struct RecOnFlag {
  bool load() const;
  operator bool() const { return load(); }
};
extern RecOnFlag rec_on;

// Starts the program's capture into fileName when it is off, stops it when
// it is on (see FileCapture::record). Does nothing without one. User-interface thread only.
void RecordWav(const std::filesystem::path& fileName, int sampleRate, std::int16_t channels,
               std::int16_t bitsPerSample);

}  // namespace dtmf
