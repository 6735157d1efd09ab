#pragma once
// A typed hand-over of results from a capture's notification thread to its
// owner's thread: a queue of the waiting results, oldest first, up to a most
// pending; or one slot in which a new result replaces the waiting one unseen.
//
//   ResultHandOver<Analysis> results(ResultHandOver<Analysis>::Policy::Queue, 64);
//   // notification thread
//   if (!results.full()) { results.push(analyse(block)); emit resultReady(); }
//   // owner thread, one call per signal
//   if (auto r = results.take()) show(*r);

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace dtmf {

template <class T>
class ResultHandOver {
 public:
  enum class Policy {
    Queue,   // every result, oldest first, up to maxPending waiting
    Latest,  // one slot: a new result replaces the waiting one
  };

  explicit ResultHandOver(Policy policy = Policy::Queue, std::size_t maxPending = 64)
      : m_policy(policy), m_maxPending(maxPending == 0 ? 1 : maxPending) {}

  // Queue: maxPending results wait, the producer should skip its work. Any thread.
  bool full() const {
    std::lock_guard lock(m_mutex);
    return m_policy == Policy::Queue && m_results.size() >= m_maxPending;
  }
  // Hands a result over. Any thread.
  void push(T result) {
    std::lock_guard lock(m_mutex);
    if (m_policy == Policy::Latest) m_results.clear();
    m_results.push_back(std::move(result));
  }
  // The next waiting result (Queue: the oldest; Latest: the newest), or none. Any thread.
  std::optional<T> take() {
    std::lock_guard lock(m_mutex);
    if (m_results.empty()) return std::nullopt;
    std::optional<T> result(std::move(m_results.front()));
    m_results.pop_front();
    return result;
  }
  // Drops every waiting result. Any thread.
  void clear() {
    std::lock_guard lock(m_mutex);
    m_results.clear();
  }
  std::size_t pending() const {
    std::lock_guard lock(m_mutex);
    return m_results.size();
  }

 private:
  const Policy m_policy;
  const std::size_t m_maxPending;
  mutable std::mutex m_mutex;
  std::deque<T> m_results;  // guarded by m_mutex
};

}  // namespace dtmf
