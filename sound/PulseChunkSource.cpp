#include "PulseChunkSource.h"

#include <pulse/pulseaudio.h>

#include <atomic>

namespace dtmf {

// Everything the stream's thread touches; callbacks run on that thread with
// the loop's lock held, the controlling thread takes the lock to touch it.
struct PulseChunkSource::Link {
  enum class Phase { Opening, Recording, Lost, Refused };

  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* timer = nullptr;  // the open deadline, then the retry
  pa_sample_spec sampleFormat{};
  int bufferMs = 0;
  CaptureFormat format;
  ChunkFn onChunk;
  PulseChunkSource* owner = nullptr;
  Phase phase = Phase::Opening;
  bool stopping = false;
  std::atomic<bool> recording{false};

  // Loop thread (or the controlling thread with the lock held).
  void openContext() {
    context = pa_context_new(api, "DTMF analyser");
    if (!context) return failed();
    pa_context_set_state_callback(context, &Link::contextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) failed();
  }

  void openStream() {
    stream = pa_stream_new(context, "capture", &sampleFormat, nullptr);
    if (!stream) return failed();
    pa_stream_set_state_callback(stream, &Link::streamState, this);
    pa_stream_set_read_callback(stream, &Link::readable, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &sampleFormat));
    if (pa_stream_connect_record(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) failed();
  }

  // Drops the stream and the context without their callbacks.
  void closeAll() {
    if (stream) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
  }

  void setTimer(int ms, pa_time_event_cb_t callback) {
    if (timer) api->time_free(timer);
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(ms) * 1000);
    timer = api->time_new(api, &when, callback, this);
  }
  void clearTimer() {
    if (timer) api->time_free(timer);
    timer = nullptr;
  }

  void ready() {
    clearTimer();
    const bool wasLost = phase == Phase::Lost;
    phase = Phase::Recording;
    recording = true;
    pa_threaded_mainloop_signal(loop, 0);
    if (wasLost) owner->reportState(true);
  }

  // The connection or the stream failed: at the start, start() gives up; once
  // recording, the input is lost and a new connection is tried soon.
  void failed() {
    if (stopping) return;
    switch (phase) {
      case Phase::Opening:
        phase = Phase::Refused;
        clearTimer();
        pa_threaded_mainloop_signal(loop, 0);
        return;
      case Phase::Recording:
        phase = Phase::Lost;
        recording = false;
        owner->reportState(false);
        setTimer(kRetryMs, &Link::retry);
        return;
      case Phase::Lost:
        setTimer(kRetryMs, &Link::retry);  // replaces the guard of a hanging attempt
        return;
      case Phase::Refused:
        return;
    }
  }

  static void contextState(pa_context* c, void* self) {
    auto* link = static_cast<Link*>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        link->openStream();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        link->failed();
        break;
      default:
        break;
    }
  }

  static void streamState(pa_stream* s, void* self) {
    auto* link = static_cast<Link*>(self);
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        link->ready();
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        link->failed();
        break;
      default:
        break;
    }
  }

  // The server has sound for us: hand it over in order. Holes (sound the
  // server lost) are skipped.
  static void readable(pa_stream* s, std::size_t, void* self) {
    auto* link = static_cast<Link*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      if (data && link->onChunk && link->phase == Phase::Recording)
        link->onChunk(std::span<const std::byte>(static_cast<const std::byte*>(data), bytes));
      pa_stream_drop(s);
    }
  }

  // The open deadline passed without an answer.
  static void openTimeout(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
    auto* link = static_cast<Link*>(self);
    api->time_free(e);
    link->timer = nullptr;
    link->failed();
  }

  // A lost input tries again on a fresh connection.
  static void retry(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
    auto* link = static_cast<Link*>(self);
    api->time_free(e);
    link->timer = nullptr;
    if (link->stopping || link->phase != Phase::Lost) return;
    link->closeAll();
    link->openContext();
    // Should this attempt hang, the next one replaces it.
    if (!link->timer) link->setTimer(kRetryMs * 4, &Link::retry);
  }
};

PulseChunkSource::PulseChunkSource(int bufferMs) : m_bufferMs(bufferMs > 0 ? bufferMs : kDefaultBufferMs) {}

PulseChunkSource::~PulseChunkSource() {
  stop();
}

bool PulseChunkSource::start(const CaptureFormat& format, ChunkFn onChunk) {
  stop();
  if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > int(PA_CHANNELS_MAX)) return false;
  auto link = std::make_unique<Link>();
  link->format = format;
  link->onChunk = std::move(onChunk);
  link->owner = this;
  link->bufferMs = m_bufferMs;
  link->sampleFormat.format = PA_SAMPLE_S16NE;
  link->sampleFormat.rate = static_cast<std::uint32_t>(format.sampleRate);
  link->sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
  link->loop = pa_threaded_mainloop_new();
  if (!link->loop) return false;
  link->api = pa_threaded_mainloop_get_api(link->loop);
  m_link = std::move(link);
  if (pa_threaded_mainloop_start(m_link->loop) < 0) {
    pa_threaded_mainloop_free(m_link->loop);
    m_link.reset();
    return false;
  }
  pa_threaded_mainloop_lock(m_link->loop);
  m_link->setTimer(kOpenTimeoutMs, &Link::openTimeout);
  m_link->openContext();
  while (m_link->phase == Link::Phase::Opening) pa_threaded_mainloop_wait(m_link->loop);
  const bool ok = m_link->phase == Link::Phase::Recording;
  pa_threaded_mainloop_unlock(m_link->loop);
  if (!ok) stop();
  return ok;
}

void PulseChunkSource::stop() {
  if (!m_link) return;
  pa_threaded_mainloop_lock(m_link->loop);
  m_link->stopping = true;
  m_link->recording = false;
  m_link->clearTimer();
  m_link->closeAll();
  pa_threaded_mainloop_unlock(m_link->loop);
  // Joins the stream's thread: no callback runs after this.
  pa_threaded_mainloop_stop(m_link->loop);
  pa_threaded_mainloop_free(m_link->loop);
  m_link.reset();
}

bool PulseChunkSource::active() const {
  return m_link && m_link->recording.load();
}

}  // namespace dtmf
