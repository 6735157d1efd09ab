#include "ToolImage.h"

#include <QMouseEvent>

namespace dtmf {

ToolImage::ToolImage(QWidget* parent) : QLabel(parent) {}

void ToolImage::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit pressed();
}

void ToolImage::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The position is taken before clicked(): its handler may move the image.
  const bool inside = rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton && inside) emit clicked();
  emit released();
}

}  // namespace dtmf
