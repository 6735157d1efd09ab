/*
 * Lists the sound server's capture sources by running a PulseAudio mainloop on the calling thread.
 * ListCaptureSources connects a context, waits for it to become ready, asks once for the source
 * list, and turns the loop until the list callback reports its end, the context fails, a loop step
 * fails, or the time limit passes. The two callbacks share a Query that lives on
 * ListCaptureSources' stack: contextState only sets failed, while sourceInfo appends each source
 * to the caller's vector and sets done at the end of the list.
 */
#include "SourceList.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace dtmf {
namespace {

// Bounds the whole wait, connecting included; each loop turn waits at most 100 ms, so the clock
// check at the loop head runs often enough for this limit to hold.
constexpr auto kAnswerLimit = std::chrono::seconds(3);

struct Query {
  std::vector<CaptureSource>* sources = nullptr;
  // Set only by sourceInfo, when the server signals the end of the list, even when that end is an
  // error.
  bool done = false;
  bool failed = false;
};

void contextState(pa_context* context, void* data) {
  auto* q = static_cast<Query*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  // Only the two terminal states count; the connecting and authorizing states leave the loop
  // running.
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) q->failed = true;
}

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<Query*>(data);
  // A nonzero eol means the list has ended, and a negative one means the server reported an error;
  // entries pushed before that stay in the caller's vector.
  if (eol != 0) {
    q->done = true;
    if (eol < 0) q->failed = true;
    return;
  }
  // A null name or description becomes an empty string, because building a std::string from a null
  // pointer is undefined.
  q->sources->push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

bool ListCaptureSources(std::vector<CaptureSource>& sources, std::string& error) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    error = "out of memory";
    return false;
  }
  // When this returns null, the else branch marks the query failed and the cleanup below skips the
  // context.
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "dtmf-report");
  Query q;
  q.sources = &sources;
  bool asked = false;
  // With PA_CONTEXT_NOAUTOSPAWN a missing server is reported rather than started.
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_context_set_state_callback(context, &contextState, &q);
    const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!q.done && !q.failed && std::chrono::steady_clock::now() < end) {
      // asked makes the request go out only once, on the first turn that finds the context ready.
      if (!asked && pa_context_get_state(context) == PA_CONTEXT_READY) {
        // The operation's reference is dropped at once; the results still arrive through
        // sourceInfo and q.
        if (pa_operation* op = pa_context_get_source_info_list(context, &sourceInfo, &q))
          pa_operation_unref(op);
        else
          q.failed = true;
        asked = true;
      }
      // At most 100 ms a turn, so that the time limit holds.
      if (pa_mainloop_prepare(loop, 100000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        q.failed = true;
    }
  } else {
    q.failed = true;
  }
  // If the request was never sent, the server was never reached or never became ready in time;
  // otherwise it did not finish the list.
  if (!q.done) error = asked ? "the sound server did not list its sources" : "no sound server";
  if (context) {
    // Clearing the callback before disconnecting keeps disconnect from writing into q, which goes
    // out of scope on return.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  // Sources are appended to whatever the vector already held, and a false result can leave a
  // partial list in it.
  return q.done && !q.failed;
}

}  // namespace dtmf
