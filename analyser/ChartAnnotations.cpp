/*
 * Keeps and draws what is overlaid on a chart: a crosshair with axis readouts at the pointer, text
 * labels and point marks. pointerMoved stores the pointer position and the readout texts, then
 * repaints the chart; paint draws everything from that stored state. pressed and markPoint place
 * their item at the last stored pointer position, not at a position of their own.
 */
#include "ChartAnnotations.h"

#include "ChartView.h"

#include <QLocale>
#include <QPainter>

namespace dtmf {

namespace {

const QColor kSilver(192, 192, 192);

// Text drawn with its top-left corner at (x, y).
void textOut(QPainter* p, int x, int y, const QString& text) {
  // drawText places text by its baseline, so adding the font's ascent puts the text's top at y.
  p->drawText(QPoint(x, y + p->fontMetrics().ascent()), text);
}

}  // namespace

// Example: v = 1234.5 with digits 15 gives "1234.5", or "1234,5" where the locale's decimal point
// is a comma.
QString ChartAnnotations::generalNumber(double v, int digits) {
  QString text = QString::number(v, 'g', digits);
  const QString point = QLocale().decimalPoint();
  if (point != QLatin1String(".")) text.replace(u'.', point);
  return text;
}

void ChartAnnotations::pointerMoved(int x, int y) {
  m_mouseX = x;
  m_mouseY = y;
  ChartView* c = m_chart;
  // Every series is read in turn, so the readout ends up with the texts of the last series.
  for (int i = 0; i < c->seriesCount(); ++i) {
    const ChartSeries* s = c->series(i);
    const QPointF v = c->valuesAt(s, QPointF(x, y));
    try {
      m_xText = c->axis(s->horizontalAxis())->labelValue(v.x());
    } catch (...) {
      // The previous horizontal readout stays.
    }
    m_yText = c->axis(s->verticalAxis())->labelValue(v.y());
  }
  // The readout's texts first, then the repaint: it shows this position's values.
  c->repaint();
}

void ChartAnnotations::paint(QPainter* p, const QRect& bounds) const {
  QFont font = p->font();
  font.setPointSize(8);
  p->setFont(font);
  p->setPen(kSilver);
  if (m_mouseX > 1) {
    // A font set by size has a negative height: one line above the pointer.
    const int h = -qRound(8.0 * p->device()->logicalDpiY() / 72.0);
    // The two segments leave a 30-pixel gap around the pointer.
    p->drawLine(m_mouseX, 0, m_mouseX, m_mouseY - 15);
    p->drawLine(m_mouseX, m_mouseY + 15, m_mouseX, bounds.height());
    textOut(p, m_mouseX + 10, m_mouseY + h - 2, m_xText);
    textOut(p, m_mouseX + 10, m_mouseY, m_yText);
  }
  for (const TextLabel& label : m_labels) textOut(p, label.x, label.y, label.text);
  for (const PointMark& mark : m_marks) {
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

void ChartAnnotations::pressed(bool labelsOn) {
  if (labelsOn)
    m_labels.push_back({m_labelText, m_mouseX, m_mouseY});
  else
    m_labels.clear();
  m_chart->repaint();
}

void ChartAnnotations::markPoint(double x, double y) {
  m_marks.push_back({generalNumber(x, 15), QStringLiteral("Val=") + generalNumber(y, 7), m_mouseX, m_mouseY});
}

void ChartAnnotations::clear() {
  m_labels.clear();
  m_marks.clear();
}

}  // namespace dtmf
