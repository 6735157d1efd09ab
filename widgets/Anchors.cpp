/*
 * Records each anchored child's design geometry with the parent size it was laid out for, and
 * recomputes that geometry from the difference between the current and design parent sizes
 * whenever the parent is resized. anchor() installs this object as the parent's event filter and
 * places the child at once; eventFilter() reapplies place() to each entry whose child still has
 * the resized parent.
 */
#include "Anchors.h"

#include <QEvent>
#include <QWidget>

namespace dtmf {

Anchors::Anchors(QObject* parent) : QObject(parent) {}

void Anchors::anchor(QWidget* child, Qt::Edges edges, const QSize& designParentSize) {
  QWidget* parent = child->parentWidget();
  if (!parent) return;
  m_entries.push_back({child, edges, child->geometry(), designParentSize});
  parent->installEventFilter(this);
  place(m_entries.back(), parent->size());
}

void Anchors::place(const Entry& e, const QSize& parentSize) const {
  if (!e.child) return;
  // Example: laid out for width 400, a child at left 300 anchored right only moves to left 400 in
  // a parent of width 500; anchored left and right, it grows 100 wider instead, never below width
  // 0.
  const int dw = parentSize.width() - e.parentDesign.width();
  const int dh = parentSize.height() - e.parentDesign.height();
  QRect r = e.design;
  if (e.edges & Qt::RightEdge) {
    if (e.edges & Qt::LeftEdge)
      r.setWidth(std::max(0, r.width() + dw));
    else
      r.moveLeft(r.left() + dw);
  }
  if (e.edges & Qt::BottomEdge) {
    if (e.edges & Qt::TopEdge)
      r.setHeight(std::max(0, r.height() + dh));
    else
      r.moveTop(r.top() + dh);
  }
  e.child->setGeometry(r);
}

bool Anchors::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    auto* parent = static_cast<QWidget*>(watched);
    for (const Entry& e : m_entries)
      if (e.child && e.child->parentWidget() == parent) place(e, parent->size());
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace dtmf
