// The real-time analysis command: keys decoded continuously from the default
// sound input, by the window's live view (LiveView): each captured block is
// analysed on the capture's notification thread into a plain value that
// reaches the charts only on the user-interface thread.
#include "ChartView.h"
#include "LiveAnalysis.h"
#include "RECUNIT.h"
#include "Unit1.h"
#include "to_tray.h"
#include "ui_Unit1.h"

namespace dtmf {

// Binds the live view to the window; at creation, while the capture is off.
// The window's live capture becomes the program's (RECUNIT's names act on it);
// one left running by an earlier window goes first.
void TForm1::setUpLiveAnalysis() {
  LiveView::Window window;
  window.spectrum = ui->ch;
  window.wave = Series6;
  window.bars = Series5;
  window.key = &dtmf_key;
  window.fftPoints = &fft_points;
  window.numberFormat = numberFormat();
  m_live.bind(window);
  UseLiveCapture(&m_live.capture());
  connect(&m_live, &LiveView::analysed, this, [this](const LiveAnalysis& analysis) {
    ShowLiveAnalysis(analysis);
    emit liveBlockShown();
  });
  // A lost sound input, and its return, in a balloon too: the window may be hidden.
  connect(&m_live, &LiveView::inputChanged, this, [](bool available) {
    if (available)
      TrayBalloon(1, LiveView::inputRestoredText(), about_title);
    else
      TrayBalloon(3, LiveView::inputLostText(), about_title);
  });
}

// Live analysis on or off. The results of blocks analysed before the toggle
// and still on their way are dropped.
void TForm1::Image2Click() {
  if (closing) return;
  m_live.toggle();
}

void TForm1::ShowLiveAnalysis(const LiveAnalysis& analysis) {
  m_live.show(analysis);
}

}  // namespace dtmf
