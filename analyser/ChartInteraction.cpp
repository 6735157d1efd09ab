// Working on the spectrum chart ch: crosshair and readout, text labels, point
// marks (ChartAnnotations), the point information box and scrolling of its axes.
#include "ChartView.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dtmf {

// The pointer's readout, labels and marks live in the window's chart
// annotations; the check boxes rg1 and rg2 say what a press or a click adds.

void TForm1::chMouseMove(int x, int y) {
  m_annotations.pointerMoved(x, y);
}

void TForm1::chAfterDraw(QPainter* p, const QRect& bounds) {
  m_annotations.paint(p, bounds);
}

void TForm1::rg1Click() {
  if (!ui->rg1->isChecked()) return;
  lbl_text =
      inputBox ? inputBox(QStringLiteral("Введите текст метки:"), QStringLiteral("текст метки"), QString()) : QString();
}

void TForm1::rg2Click() {
  if (!ui->rg2->isChecked()) m_annotations.clearMarks();
}

// Any button; the label goes where the pointer last moved, not where it was pressed.
void TForm1::chMouseDown(Qt::MouseButton /*button*/, int /*x*/, int /*y*/) {
  m_annotations.pressed(ui->rg1->isChecked());
}

void TForm1::chClickSeries(ChartSeries* series, int valueIndex) {
  const auto i = static_cast<size_t>(valueIndex);
  const double x = series->x(i);
  const double y = series->y(i);
  const bool labels = ui->rg1->isChecked();
  const bool marks = ui->rg2->isChecked();
  if (!labels && !marks && showMessage)
    showMessage(QStringLiteral("Канал: ") + series->title(),
                QStringLiteral("Частота: ") + ChartAnnotations::generalNumber(x, 15) + u'\r' +
                    QStringLiteral("Значение: ") + ChartAnnotations::generalNumber(y, 15));
  if (marks) m_annotations.markPoint(x, y);
}

void TForm1::ScrollAxis(ChartAxis* axis, double p) {
  const double min = axis->minimum();
  const double max = axis->maximum();
  const double d = (max - min) / (100.0 / p);
  axis->setMinMax(min + d, max + d);
}

namespace {
// An unused axis follows its opposite one while automatic: fixed at its
// current range first, it scrolls by its own span and not twice.
void holdRange(ChartAxis* axis) {
  if (axis->isAutomatic()) axis->setMinMax(axis->minimum(), axis->maximum());
}
}  // namespace

void TForm1::ScrollX(double p) {
  holdRange(ui->ch->topAxis());
  ScrollAxis(ui->ch->topAxis(), p);
  ScrollAxis(ui->ch->bottomAxis(), p);
}

void TForm1::ScrollY(double p) {
  holdRange(ui->ch->rightAxis());
  ScrollAxis(ui->ch->leftAxis(), p);
  ScrollAxis(ui->ch->rightAxis(), p);
}

}  // namespace dtmf
