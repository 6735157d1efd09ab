#pragma once
// The generator's clip player: the sixteen key clips, made at creation, and
// the default sound output they play on. Clips start at once and sound by
// themselves; any number sound together (copies of one clip too), mixed into
// one output stream. The stream opens when it is first needed and closes
// after a few seconds without sound, or when the sound server goes away; the
// next clip opens a new one. Without an output device nothing sounds
// and nothing is reported. Used on the user-interface thread.

#include "ClipMixer.h"
#include "ToneClips.h"

#include <QObject>

#include <memory>

namespace dtmf {

class PulsePlayback;

class ToneGenerator : public QObject {
  Q_OBJECT

 public:
  explicit ToneGenerator(QObject* parent = nullptr);
  ~ToneGenerator() override;

  // The clips, each a whole WAV file image, index 0..15 in key order.
  const ToneClips& clips() const { return m_mixer.clips(); }

  // Opens the output ahead of the first clip, so that the clip starts on time.
  void prepare();
  // Starts clip index (0..15) without waiting for it. Needs a
  // QCoreApplication (or QApplication).
  void play(int index);
  // Whether an output stream is open (false without a device).
  bool outputOpen() const { return m_mixer.isOpen(); }

 signals:
  // A clip was started (it sounds when an output is open).
  void clipStarted(int index);

 private:
  bool openOutput();

  ClipMixer m_mixer;
  std::unique_ptr<PulsePlayback> m_playback;
};

}  // namespace dtmf
