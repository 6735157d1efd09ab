/*
 * Plays sound pulled from the caller's fill function through a libpulse threaded main loop, with a
 * fresh connection for each open(). Under the loop's lock, open() arms a deadline and connects a
 * context, then waits while the phase is Opening. That wait ends when the stream becomes ready, on
 * any failure, or when the deadline passes. While playing, writable() asks fill for whole frames
 * until it returns 0, then triggers playback and asks no more. close() marks the link stopping,
 * tears it down under the lock and joins the loop thread.
 */
#include "PulsePlayback.h"

#include <pulse/pulseaudio.h>

namespace dtmf {

// What the stream's thread touches; callbacks run on that thread with the
// loop's lock held, the controlling thread takes the lock to touch it.
struct PulsePlayback::Link {
  // open() waits while Opening; only the stream's ready state sets Playing, and only failed() sets
  // Failed.
  enum class Phase { Opening, Playing, Failed };

  pa_threaded_mainloop* loop = nullptr;
  pa_mainloop_api* api = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* deadline = nullptr;
  pa_sample_spec sampleFormat{};
  // Bytes per frame, set by open(); each write is cut to a multiple of it.
  std::size_t frameBytes = 1;
  int bufferMs = 0;
  FillFn fill;
  EndFn ended;
  Phase phase = Phase::Opening;
  // Set by close() under the lock, so failures caused by the teardown neither signal nor report an
  // end.
  bool stopping = false;
  bool drained = false;  // fill had nothing more: started at once
  // Atomic because isOpen() reads it without the loop's lock.
  std::atomic<bool> playing{false};

  // Loop thread, or the controlling thread with the lock held.
  void failed() {
    if (stopping) return;
    const bool wasPlaying = phase == Phase::Playing;
    phase = Phase::Failed;
    playing = false;
    pa_threaded_mainloop_signal(loop, 0);
    // ended runs only for a stream that had reached Playing; a failure while opening just wakes
    // open(), which returns false.
    if (wasPlaying && ended) ended();
  }

  void openStream() {
    stream = pa_stream_new(context, "tones", &sampleFormat, nullptr);
    if (!stream) return failed();
    pa_stream_set_state_callback(stream, &Link::streamState, this);
    pa_stream_set_write_callback(stream, &Link::writable, this);
    pa_buffer_attr attr;
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    // Only the target length is requested, from bufferMs; e.g. 50 ms at 44100 Hz, 16-bit stereo is
    // 2205 frames, 8820 bytes. The other fields keep the server's defaults.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &sampleFormat));
    if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) failed();
  }

  void closeAll() {
    if (deadline) api->time_free(deadline);
    deadline = nullptr;
    if (stream) {
      // Callbacks are cleared before the disconnect so its state changes do not reach a link about
      // to be freed.
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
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
        link->phase = Phase::Playing;
        link->playing = true;
        pa_threaded_mainloop_signal(link->loop, 0);
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        link->failed();
        break;
      default:
        break;
    }
  }

  // The server wants more sound.
  static void writable(pa_stream* s, std::size_t bytes, void* self) {
    auto* link = static_cast<Link*>(self);
    if (link->drained || !link->fill) return;
    while (bytes >= link->frameBytes) {
      void* buffer = nullptr;
      // Rounded down to whole frames: e.g. 10 bytes wanted with 4-byte frames asks for 8.
      std::size_t size = bytes - bytes % link->frameBytes;
      if (pa_stream_begin_write(s, &buffer, &size) < 0 || !buffer) return;
      // begin_write may change size, so it is rounded to whole frames again.
      size -= size % link->frameBytes;
      const std::size_t got = size ? link->fill(std::span<std::byte>(static_cast<std::byte*>(buffer), size)) : 0;
      // Nothing more from fill: the reserved buffer is dropped, and drained keeps every later
      // writable call from calling fill.
      if (got == 0) {
        pa_stream_cancel_write(s);
        // Whatever is queued plays now, even short of the start threshold.
        link->drained = true;
        pa_operation* op = pa_stream_trigger(s, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        return;
      }
      // Only whole frames of fill's count are written.
      pa_stream_write(s, buffer, got - got % link->frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
      bytes -= got;
    }
  }

  static void openTimeout(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
    auto* link = static_cast<Link*>(self);
    api->time_free(e);
    link->deadline = nullptr;
    // Only an open still waiting is failed by the deadline.
    if (link->phase == Phase::Opening) link->failed();
  }
};

PulsePlayback::PulsePlayback() = default;

PulsePlayback::~PulsePlayback() {
  close();
}

bool PulsePlayback::open(const Format& format, int bufferMs, FillFn fill, EndFn ended) {
  // A second open() first closes the previous stream.
  close();
  if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > int(PA_CHANNELS_MAX)) return false;
  auto link = std::make_unique<Link>();
  link->sampleFormat.format = format.type == SampleType::UInt8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16NE;
  link->sampleFormat.rate = static_cast<std::uint32_t>(format.sampleRate);
  link->sampleFormat.channels = static_cast<std::uint8_t>(format.channels);
  link->frameBytes = format.frameBytes();
  link->bufferMs = bufferMs > 0 ? bufferMs : 50;
  link->fill = std::move(fill);
  link->ended = std::move(ended);
  link->loop = pa_threaded_mainloop_new();
  if (!link->loop) return false;
  link->api = pa_threaded_mainloop_get_api(link->loop);
  m_link = std::move(link);
  // A loop whose thread never started is freed directly, without close()'s lock and stop.
  if (pa_threaded_mainloop_start(m_link->loop) < 0) {
    pa_threaded_mainloop_free(m_link->loop);
    m_link.reset();
    return false;
  }
  Link& l = *m_link;
  // The lock keeps callbacks out until the deadline and the context are set up; the wait below
  // releases it while sleeping.
  pa_threaded_mainloop_lock(l.loop);
  timeval when;
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(kOpenTimeoutMs) * 1000);
  // The deadline bounds that wait: openTimeout fails a link still Opening, which signals the wait
  // to end.
  l.deadline = l.api->time_new(l.api, &when, &Link::openTimeout, &l);
  l.context = pa_context_new(l.api, "DTMF analyser");
  if (!l.context) {
    l.failed();
  } else {
    pa_context_set_state_callback(l.context, &Link::contextState, &l);
    if (pa_context_connect(l.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) l.failed();
  }
  while (l.phase == Link::Phase::Opening) pa_threaded_mainloop_wait(l.loop);
  const bool ok = l.phase == Link::Phase::Playing;
  if (ok && l.deadline) {
    l.api->time_free(l.deadline);
    l.deadline = nullptr;
  }
  pa_threaded_mainloop_unlock(l.loop);
  // On failure close() frees whatever context, stream and loop were made.
  if (!ok) close();
  return ok;
}

void PulsePlayback::close() {
  if (!m_link) return;
  pa_threaded_mainloop_lock(m_link->loop);
  m_link->stopping = true;
  m_link->playing = false;
  m_link->closeAll();
  pa_threaded_mainloop_unlock(m_link->loop);
  // Called after unlocking, since it waits for the loop thread to end.
  pa_threaded_mainloop_stop(m_link->loop);  // joins the stream's thread
  pa_threaded_mainloop_free(m_link->loop);
  m_link.reset();
}

bool PulsePlayback::isOpen() const {
  return m_link && m_link->playing.load();
}

}  // namespace dtmf
