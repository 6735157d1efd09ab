#include "BlockCapture.h"

#include "PulseChunkSource.h"

#include <algorithm>
#include <cstring>

namespace dtmf {

BlockCapture::BlockCapture(const CaptureFormat& format, BlockFn onBlock, std::unique_ptr<ChunkSource> source)
    : m_format(format), m_onBlock(std::move(onBlock)), m_source(std::move(source)) {
  if (!m_source) m_source = std::make_unique<PulseChunkSource>();
  m_source->setStateHandler([this](bool available) { onInputState(available); });
  for (auto& block : m_blocks) block.assign(m_format.blockValues(), 0);
}

BlockCapture::~BlockCapture() {
  stop();
}

void BlockCapture::resetBlocks() {
  m_free = {false, true};
  m_filling = 0;
  m_fillBytes = 0;
  m_fullCount = 0;
  m_streamBytes = 0;
  m_stopping = false;
  m_drain = false;
}

bool BlockCapture::start() {
  stop();
  if (m_format.blockFrames <= 0 || m_format.channels <= 0 || m_format.sampleRate <= 0) return false;
  {
    std::lock_guard lock(m_mutex);
    resetBlocks();
  }
  m_notifier = std::thread([this] { notifyLoop(); });
  m_started = true;
  if (!m_source->start(m_format, [this](std::span<const std::byte> chunk) { onChunk(chunk); })) {
    stop();
    return false;
  }
  return true;
}

void BlockCapture::stop() {
  stopInput(false);
}

void BlockCapture::finish() {
  stopInput(true);
}

void BlockCapture::stopInput(bool drain) {
  if (!m_started) return;
  m_started = false;
  // No chunk arrives after this returns.
  m_source->stop();
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_drain = drain;
  }
  m_wake.notify_all();
  // Waits for a notification that is still running.
  if (m_notifier.joinable()) m_notifier.join();
}

bool BlockCapture::capturing() const {
  return m_started && m_source->active();
}

// Called on the input's thread.
void BlockCapture::onChunk(std::span<const std::byte> chunk) {
  const std::size_t frameBytes = m_format.frameBytes();
  const std::size_t blockBytes = m_format.blockBytes();
  bool filled = false;
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(m_mutex);
    while (!chunk.empty()) {
      if (m_filling < 0) {
        dropped += chunk.size();
        m_streamBytes += chunk.size();
        break;
      }
      // After a gap, a block starts on a frame boundary of the stream.
      const std::size_t phase = static_cast<std::size_t>(m_streamBytes % frameBytes);
      if (m_fillBytes == 0 && phase != 0) {
        const std::size_t skip = std::min(chunk.size(), frameBytes - phase);
        dropped += skip;
        m_streamBytes += skip;
        chunk = chunk.subspan(skip);
        continue;
      }
      const std::size_t n = std::min(chunk.size(), blockBytes - m_fillBytes);
      auto* target = reinterpret_cast<std::byte*>(m_blocks[static_cast<std::size_t>(m_filling)].data());
      std::memcpy(target + m_fillBytes, chunk.data(), n);
      m_fillBytes += n;
      m_streamBytes += n;
      chunk = chunk.subspan(n);
      if (m_fillBytes == blockBytes) {
        m_full[static_cast<std::size_t>(m_fullCount++)] = m_filling;
        const int other = 1 - m_filling;
        m_filling = m_free[static_cast<std::size_t>(other)] ? other : -1;
        if (m_filling >= 0) m_free[static_cast<std::size_t>(m_filling)] = false;
        m_fillBytes = 0;
        filled = true;
      }
    }
  }
  if (dropped) m_bytesDropped += dropped;
  if (filled) m_wake.notify_one();
}

// Called on the input's thread when the input is lost or back. The new
// stream starts on a frame boundary: a frame cut short by the loss is dropped,
// and so is the whole block being filled unless it is kept across the loss.
void BlockCapture::onInputState(bool available) {
  if (!available) {
    std::lock_guard lock(m_mutex);
    const std::size_t frameBytes = m_format.frameBytes();
    const std::size_t partial = static_cast<std::size_t>(m_streamBytes % frameBytes);
    if (partial != 0 && m_filling >= 0 && m_fillBytes >= partial) m_fillBytes -= partial;
    m_streamBytes -= partial;
    if (!m_keepAcrossLoss && m_filling >= 0) {
      m_bytesDropped += m_fillBytes;
      m_fillBytes = 0;
    }
  }
  if (m_onInputState) m_onInputState(available);
}

// Runs on the notification thread: reports the filled blocks in order.
void BlockCapture::notifyLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || m_fullCount > 0; });
    const std::size_t frameBytes = m_format.frameBytes();
    std::size_t values = m_format.blockValues();
    int index = -1;
    if (m_fullCount > 0 && (!m_stopping || m_drain)) {
      index = m_full[0];
      m_full[0] = m_full[1];
      --m_fullCount;
    } else if (m_stopping && m_drain && m_filling >= 0 && m_fillBytes >= frameBytes) {
      // The last, partly filled block: its whole frames.
      index = m_filling;
      values = m_fillBytes / frameBytes * static_cast<std::size_t>(m_format.channels);
      m_filling = -1;
      m_fillBytes = 0;
    } else if (m_stopping) {
      return;
    }
    lock.unlock();

    const std::vector<std::int16_t>& block = m_blocks[static_cast<std::size_t>(index)];
    try {
      if (m_onBlock) m_onBlock(std::span<const std::int16_t>(block.data(), values));
    } catch (...) {
      // A failing notification loses its block only.
    }
    lock.lock();
    // The block is free again: it fills next if the input is waiting for one.
    if (m_stopping) {
      m_free[static_cast<std::size_t>(index)] = true;
    } else if (m_filling < 0) {
      m_filling = index;
      m_fillBytes = 0;
    } else {
      m_free[static_cast<std::size_t>(index)] = true;
    }
    ++m_blocksReported;
  }
}

}  // namespace dtmf
