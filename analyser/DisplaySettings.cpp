// The spectrum display settings of the tool strip: smoothing (kf), transform
// size (fftc) and line or bar display (typs).
#include "ChartView.h"
#include "SpinEdit.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QStyle>
#include <QStyleOptionSpinBox>

namespace dtmf {

// Smooths the last file's spectrum with the factor of kf and shows it as a
// line in ch, whatever typs says. Also the last step of every file analysis.
void TForm1::kfChange() {
  m_file.smooth(ui->kf->value());
}

// fftc was laid out for its usual values: it widens to the left, into dp, until
// its largest value fits its edit field in the font it has here.
void TForm1::fitFftcToItsLargest() {
  SpinEdit* fftc = ui->fftc;
  QStyleOptionSpinBox option;
  option.initFrom(fftc);
  option.rect = QRect(QPoint(0, 0), fftc->size());
  option.frame = fftc->hasFrame();
  option.buttonSymbols = fftc->buttonSymbols();
  option.subControls = QStyle::SC_All;
  const int field =
      fftc->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, fftc).width();
  // The edit's inner margins (2 pixels each side) and the text cursor.
  const QString largest = QString::number(static_cast<qint64>(fftc->maxValue()));
  const int needed = fftc->fontMetrics().horizontalAdvance(largest) + 2 * 2 + 2;
  const int extra = needed - field;
  if (extra <= 0) return;
  fftc->setGeometry(fftc->geometry().adjusted(-extra, 0, 0, 0));
  ui->dp->setGeometry(ui->dp->geometry().adjusted(0, 0, -extra, 0));
}

// Takes effect at the next analysis; every text typed on the way counts.
void TForm1::fftcChange() {
  fft_points = static_cast<int>(ui->fftc->value());
}

void TForm1::typsClick() {
  m_file.showAsLine(ui->typs->isChecked());
}

}  // namespace dtmf
