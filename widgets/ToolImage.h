#pragma once

#include <QLabel>

namespace dtmf {

// A small picture on the tool strip that works as a button: pressed() on any
// mouse button, clicked() when the left button is released over it, then
// released(). Every pressed() is followed by one released(), also when a
// popup menu opened by the press takes the release (the context menu comes
// on the press on X11). User-interface thread only.
class ToolImage : public QLabel {
  Q_OBJECT

 public:
  explicit ToolImage(QWidget* parent = nullptr);

 signals:
  void pressed();
  void released();
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int m_held = 0;  // presses not yet released
};

}  // namespace dtmf
