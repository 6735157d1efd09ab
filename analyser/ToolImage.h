#pragma once

#include <QLabel>

namespace dtmf {

// A small picture on the tool strip that works as a button: pressed() on any
// mouse button, clicked() when the left button is released over it, then
// released(). User-interface thread only.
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
};

}  // namespace dtmf
