#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace dtmf {

// Keeps children placed by hand at fixed distances from chosen edges of their
// parent as the parent is resized. A child anchored left and right stretches;
// one anchored right only (or bottom only) moves with that edge.
// User-interface thread only.
class Anchors : public QObject {
  Q_OBJECT

 public:
  explicit Anchors(QObject* parent = nullptr);

  // child's geometry as it is now belongs to a parent of designParentSize.
  void anchor(QWidget* child, Qt::Edges edges, const QSize& designParentSize);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> child;
    Qt::Edges edges;
    QRect design;
    QSize parentDesign;
  };
  void place(const Entry& e, const QSize& parentSize) const;

  std::vector<Entry> m_entries;
};

}  // namespace dtmf
