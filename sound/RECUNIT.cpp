/*
 * Keeps the window's live capture and file capture in two atomic pointers and routes each function
 * and flag object here to whichever is registered. Each call loads its pointer once and does
 * nothing, or reads off, when it is null; live_frames then falls back to kLiveFrames.
 */
#include "RECUNIT.h"

namespace dtmf {

namespace {

// The window's objects; set and cleared on the user-interface thread.
std::atomic<LiveCapture*> g_live{nullptr};
std::atomic<FileCapture*> g_file{nullptr};

}  // namespace

LiveOnFlag live_on;
LiveFramesValue live_frames;
RecOnFlag rec_on;

void UseLiveCapture(LiveCapture* capture) {
  LiveCapture* previous = g_live.exchange(capture);
  // The exchange returns the capture registered before, which is released only when it differs, so
  // registering the same capture twice leaves it running.
  if (previous && previous != capture) previous->release();
}

void DropLiveCapture(LiveCapture* capture) {
  LiveCapture* expected = capture;
  // The slot is cleared only if it still holds this capture, so a late drop cannot remove a newer
  // registration.
  g_live.compare_exchange_strong(expected, nullptr);
}

bool LiveOnFlag::load() const {
  const LiveCapture* capture = g_live.load();
  return capture && capture->on();
}

void LiveOnFlag::store(bool on) {
  if (LiveCapture* capture = g_live.load()) capture->setOn(on);
}

std::int32_t LiveFramesValue::load() const {
  const LiveCapture* capture = g_live.load();
  return capture ? capture->frames() : kLiveFrames;
}

void ToggleLiveCapture() {
  if (LiveCapture* capture = g_live.load()) capture->toggle();
}

void LiveCaptureCallback(const CapturedBlock& block) {
  if (LiveCapture* capture = g_live.load()) capture->blockFilled(block);
}

void ReleaseLiveCapture() {
  if (LiveCapture* capture = g_live.load()) capture->release();
}

bool LiveCaptureRecording() {
  const LiveCapture* capture = g_live.load();
  return capture && capture->recording();
}

void UseFileCapture(FileCapture* capture) {
  // A file capture registered before is replaced without being stopped.
  g_file.store(capture);
}

void DropFileCapture(FileCapture* capture) {
  FileCapture* expected = capture;
  g_file.compare_exchange_strong(expected, nullptr);
}

bool RecOnFlag::load() const {
  const FileCapture* capture = g_file.load();
  return capture && capture->on();
}

void RecordWav(const std::filesystem::path& fileName, int sampleRate, std::int16_t channels,
               std::int16_t bitsPerSample) {
  if (FileCapture* capture = g_file.load()) capture->record(fileName, sampleRate, channels, bitsPerSample);
}

}  // namespace dtmf
