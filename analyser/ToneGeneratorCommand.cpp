// The tone generator command: the key sequence typed in dp sounded on the
// sound output, one character every 350 ms, from the sixteen key clips.
// Everything here runs on the user-interface thread; the clips sound by
// themselves.
#include "ToneClips.h"
#include "ToneGenerator.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QTimer>

namespace dtmf {

void TForm1::setUpToneGenerator() {
  dxw = new ToneGenerator(this);
  // Keys 350 ms apart, not within a coarse timer's 5 per cent.
  tmr_dxw->setTimerType(Qt::PreciseTimer);
  connect(tmr_dxw, &QTimer::timeout, this, &TForm1::tmr_dxwTimer);
}

// Starts or pauses the sequence. The position stays, so a start after a pause
// goes on with the next character; a clip that sounds plays to its end. The
// first character comes one interval after the start.
void TForm1::trd_playClick() {
  if (tmr_dxw->isActive()) {
    tmr_dxw->stop();
    return;
  }
  dxw->prepare();  // the output is ready by the first tick
  tmr_dxw->start();
}

// One character of the current text of dp: its clip, or a silent slot for a
// character that has none. Past the end (the text may have been shortened
// meanwhile) the sequence ends and starts from the first character next time.
void TForm1::tmr_dxwTimer() {
  const QString text = ui->dp->text();
  if (!text.isEmpty()) ++dxw_pos;
  if (text.isEmpty() || text.size() < dxw_pos) {
    dxw_pos = 0;
    tmr_dxw->stop();
    return;
  }
  const int clip = ToneClipIndex(text.at(dxw_pos - 1).unicode());
  if (clip >= 0) dxw->play(clip);
}

}  // namespace dtmf
