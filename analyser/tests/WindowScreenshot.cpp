// Renders the analyser window with a generated key-5 file loaded and the
// pointer over the spectrum into a PNG:  window_screenshot OUT.png
// Run under a display (Xvfb) or with QT_QPA_PLATFORM=offscreen.
#include "ChartView.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot OUT.png\n");
    return 2;
  }
  dtmf::testing::TempDir dir;
  const auto wav = dir / "key5.wav";
  dtmf::testing::WavBuilder()
      .header()
      .fmt(2, 44100, 16)
      .data(dtmf::testing::tonePair(770, 1336, 44100, 8820, 2))
      .save(wav);

  dtmf::TForm1 form;
  form.openFileName = [&](QWidget*, const QString&) { return QString::fromStdString(wav.string()); };
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  form.trd_loadClick();
  // The pointer rests on the spectrum's first peak.
  dtmf::ChartView* ch = form.ui->ch;
  const QPointF peak = ch->pixelOf(form.Series2, 775, 0);
  const int x = qRound(peak.x());
  const int y = ch->plotRect().top() + ch->plotRect().height() / 3;
  form.chMouseMove(x, y);
  form.chMouseMove(x, y);
  QTest::qWait(50);
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
  return 0;
}
