// The spectrum display settings of the tool strip: smoothing (kf), transform
// size (fftc) and line or bar display (typs).
#include "ChartView.h"
#include "FFT_Func.h"
#include "SpinEdit.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dtmf {

namespace {
const QColor kSmoothedColour(105, 9, 223);
}

// Smooths the last file's spectrum (spec_hz) into spec_bins with the factor
// of kf and shows it as a line in ch, whatever typs says. Also the last step
// of every file analysis.
void TForm1::kfChange() {
  if (!spec_bins || !spec_hz) return;  // the window has closed
  try {
    spec_bins->clear();
    const double factor = ui->kf->value();
    FilterSeries(*spec_hz, *spec_bins, factor);
    spec_bins->setColor(kSmoothedColour);
    Series1->assign(*spec_bins);
    Series2->assign(*spec_bins);
    Series1->setActive(false);
    Series2->setActive(true);
  } catch (...) {
    // What was done stays; no message.
  }
}

// Takes effect at the next analysis; every text typed on the way counts.
void TForm1::fftcChange() { fft_points = static_cast<int>(ui->fftc->value()); }

void TForm1::typsClick() {
  const bool line = ui->typs->isChecked();
  Series1->setActive(!line);
  Series2->setActive(line);
}

}  // namespace dtmf
