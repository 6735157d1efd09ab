// Working on the spectrum chart ch: crosshair and readout, text labels, point
// marks, the point information box and scrolling of its axes.
#include "ChartView.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QLocale>
#include <QPainter>

namespace dtmf {

namespace {

const QColor kSilver(192, 192, 192);

// A number in general format with up to `digits` significant digits and the
// user's decimal separator, without grouping.
QString generalNumber(double v, int digits) {
  QString text = QString::number(v, 'g', digits);
  const QString point = QLocale().decimalPoint();
  if (point != QLatin1String(".")) text.replace(u'.', point);
  return text;
}

// Text drawn with its top-left corner at (x, y).
void textOut(QPainter* p, int x, int y, const QString& text) {
  p->drawText(QPoint(x, y + p->fontMetrics().ascent()), text);
}

}  // namespace

void TForm1::chMouseMove(int x, int y) {
  mouse_x = x;
  mouse_y = y;
  ChartView* c = ui->ch;
  for (int i = 0; i < c->seriesCount(); ++i) {
    const ChartSeries* s = c->series(i);
    const QPointF v = c->valuesAt(s, QPointF(x, y));
    try {
      cur_x_text = c->axis(s->horizontalAxis())->labelValue(v.x());
    } catch (...) {
      // The previous horizontal readout stays.
    }
    cur_y_text = c->axis(s->verticalAxis())->labelValue(v.y());
  }
  // The readout's texts first, then the repaint: it shows this position's values.
  c->repaint();
}

void TForm1::chAfterDraw(QPainter* p, const QRect& bounds) {
  QFont font = p->font();
  font.setPointSize(8);
  p->setFont(font);
  p->setPen(kSilver);
  if (mouse_x > 1) {
    // A font set by size has a negative height: one line above the pointer.
    const int h = -qRound(8.0 * p->device()->logicalDpiY() / 72.0);
    p->drawLine(mouse_x, 0, mouse_x, mouse_y - 15);
    p->drawLine(mouse_x, mouse_y + 15, mouse_x, bounds.height());
    textOut(p, mouse_x + 10, mouse_y + h - 2, cur_x_text);
    textOut(p, mouse_x + 10, mouse_y, cur_y_text);
  }
  for (const TextLabel& label : lbl_list) textOut(p, label.x, label.y, label.text);
  for (const PointMark& mark : mark_list) {
    p->setBrush(Qt::black);
    p->setPen(Qt::blue);
    p->drawRect(mark.x - 3, mark.y - 3, 5, 5);
    p->drawLine(mark.x, mark.y, mark.x + 5, mark.y - 15);
    p->drawLine(mark.x + 5, mark.y - 15, mark.x + 30, mark.y - 15);
    p->setBrush(Qt::white);
    p->setPen(kSilver);
    p->setBackgroundMode(Qt::OpaqueMode);
    p->setBackground(Qt::white);
    textOut(p, mark.x + 5, mark.y - 33, mark.val_text);
    textOut(p, mark.x + 5, mark.y - 43, mark.x_text);
    p->setBackgroundMode(Qt::TransparentMode);
  }
}

void TForm1::rg1Click() {
  if (!ui->rg1->isChecked()) return;
  lbl_text =
      inputBox ? inputBox(QStringLiteral("Введите текст метки:"), QStringLiteral("текст метки"), QString()) : QString();
}

void TForm1::rg2Click() {
  if (!ui->rg2->isChecked()) mark_list.clear();
}

// Any button; the label goes where the pointer last moved, not where it was pressed.
void TForm1::chMouseDown(Qt::MouseButton /*button*/, int /*x*/, int /*y*/) {
  if (ui->rg1->isChecked())
    lbl_list.push_back({lbl_text, mouse_x, mouse_y});
  else
    lbl_list.clear();
  ui->ch->repaint();
}

void TForm1::chClickSeries(ChartSeries* series, int valueIndex) {
  const auto i = static_cast<size_t>(valueIndex);
  const double x = series->x(i);
  const double y = series->y(i);
  const bool labels = ui->rg1->isChecked();
  const bool marks = ui->rg2->isChecked();
  if (!labels && !marks && showMessage)
    showMessage(QStringLiteral("Канал: ") + series->title(), QStringLiteral("Частота: ") + generalNumber(x, 15) +
                                                                 u'\r' + QStringLiteral("Значение: ") +
                                                                 generalNumber(y, 15));
  if (marks)
    mark_list.push_back({generalNumber(x, 15), QStringLiteral("Val=") + generalNumber(y, 7), mouse_x, mouse_y});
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
