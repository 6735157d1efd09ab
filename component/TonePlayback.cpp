// TDTMF: sounding the keys of DTMF_keys, one every 350 ms, on the default output.
#include "DTMF.h"
#include "ToneSynthesis.h"

#include "ToneOutput.h"

#include <algorithm>

namespace dtmf {

bool TDTMF::OutputOpen() const {
  return m_output != nullptr;
}

void TDTMF::SetDTMF_keys(const QString& value) {
  m_keys = value;
  if (value.isEmpty()) return;
  // A text that a sequence under way has already passed would end it at the
  // next tick without a sound: it is sounded from its first character. A
  // longer text goes on from the next position.
  if (m_playing && m_playIndex >= value.size()) m_playIndex = 0;
  m_playing = true;
}

void TDTMF::PlayNextKey() {
  if (!m_playing) return;
  ++m_playIndex;
  if (m_keys.size() < m_playIndex) {
    m_playIndex = 0;
    m_playing = false;
    m_keys.clear();
    return;
  }
  const char16_t c = m_keys.at(m_playIndex - 1).unicode();
  const char lower = c >= u'A' && c <= u'Z' ? static_cast<char>(c - u'A' + 'a') : static_cast<char>(c);
  const std::size_t key = c < 128 ? kDtmfKeys.find(lower) : std::string_view::npos;
  if (key == std::string_view::npos) return;  // a silent slot

  try {
    const double amplitude = m_volume / 100.0;
    const double amplitudes[] = {amplitude, amplitude};
    const std::int16_t frequencies[] = {static_cast<std::int16_t>(dtmf_low[key]),
                                        static_cast<std::int16_t>(dtmf_high[key])};
    const int ms = std::clamp(m_durationMs, 0, kMaxDurationMs);
    PlayBuffer(kToneSampleRate, kToneBits,
               SynthesizeTones(kToneSampleRate, kToneBits, amplitudes, frequencies, ms / 1000.0));
  } catch (...) {
    // This key stays silent; the sequence goes on.
  }
}

void TDTMF::PlayBuffer(int sampleRate, int bits, const std::vector<std::uint8_t>& bytes) {
  if (bufferPlayed) bufferPlayed(bytes);
  CloseOutput();
  if (bytes.empty()) return;
  auto output = std::make_unique<ToneOutput>(sampleRate, bits, bytes);
  if (!output->play()) return;
  m_output = std::move(output);
}

void TDTMF::CloseOutput() {
  m_output.reset();
}

}  // namespace dtmf
