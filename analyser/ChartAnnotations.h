#pragma once
// What the user puts on the spectrum chart ch and what follows the pointer
// there: the crosshair with its frequency and level readout, text labels
// dropped at the pointer ("T", rg1) and marks on spectrum points ("M", rg2),
// all drawn after the chart has painted. User-interface thread only.

#include <QString>

#include <vector>

class QPainter;
class QRect;

namespace dtmf {

class ChartView;

// A text label dropped on the spectrum chart (chart pixels).
struct TextLabel {
  QString text;
  int x = 0;
  int y = 0;
};

// A mark on a spectrum point: its frequency and level texts at the pointer
// position of the press (chart pixels).
struct PointMark {
  QString x_text;
  QString val_text;
  int x = 0;
  int y = 0;
};

class ChartAnnotations {
 public:
  // chart: the spectrum chart, living as long as the annotations.
  void bind(ChartView* chart) { m_chart = chart; }

  // The pointer moved to (x, y): the readout takes the values there, and the
  // chart repaints with the crosshair at the new place.
  void pointerMoved(int x, int y);
  // Draws the crosshair with its readout, the labels and the marks.
  void paint(QPainter* painter, const QRect& bounds) const;

  // A press on the chart: with labels on, the label text goes where the
  // pointer last moved (not where it was pressed); else the labels go. Repaints.
  void pressed(bool labelsOn);
  // Marks the spectrum point (x, y) at the pointer's last place.
  void markPoint(double x, double y);
  void clearMarks() { m_marks.clear(); }
  void clear();  // labels and marks

  // The state, for the window's names.
  std::vector<TextLabel>& labels() { return m_labels; }  // lbl_list
  std::vector<PointMark>& marks() { return m_marks; }    // mark_list
  int& pointerX() { return m_mouseX; }                   // mouse_x
  int& pointerY() { return m_mouseY; }                   // mouse_y
  QString& xText() { return m_xText; }                   // cur_x_text: the readout's frequency
  QString& yText() { return m_yText; }                   // cur_y_text: the readout's level
  QString& labelText() { return m_labelText; }           // lbl_text: the text of the next label

  // A number in general format with up to `digits` significant digits and
  // the user's decimal separator, without grouping.
  static QString generalNumber(double v, int digits);

 private:
  ChartView* m_chart = nullptr;
  std::vector<TextLabel> m_labels;
  std::vector<PointMark> m_marks;
  int m_mouseX = 0;
  int m_mouseY = 0;
  QString m_xText;
  QString m_yText;
  QString m_labelText;
};

}  // namespace dtmf
