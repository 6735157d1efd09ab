#include "ToolImage.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace dtmf {

ToolImage::ToolImage(QWidget* parent) : QLabel(parent) {}

void ToolImage::mousePressEvent(QMouseEvent* event) {
  event->accept();
  ++m_held;
  emit pressed();
}

void ToolImage::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (m_held == 0) return;  // already ended by a context menu
  --m_held;
  // The position is taken before clicked(): its handler may move the image.
  const bool inside = rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton && inside) emit clicked();
  emit released();
}

// The menu this event opens (the tool strip's) grabs the mouse, so the
// release of the press that brought it never comes here: the press ends now.
void ToolImage::contextMenuEvent(QContextMenuEvent* event) {
  for (; m_held > 0; --m_held) emit released();
  QLabel::contextMenuEvent(event);  // left to the parent, which shows the menu
}

}  // namespace dtmf
