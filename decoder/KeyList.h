#pragma once

#include <QPlainTextEdit>

class QAction;
class QContextMenuEvent;

namespace dtmf::decoder {

// A list of decoded keys: a plain text area that cannot be typed into but
// whose lines can be selected, copied (Ctrl+C, the context menu) and cleared
// (Ctrl+L, the context menu); its text can end a given number of pixels above
// its bottom edge (where another control lies over it). User-interface thread
// only.
class KeyList : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit KeyList(QWidget* parent = nullptr);
  void setBottomMargin(int pixels) { setViewportMargins(0, 0, 0, pixels); }
  // Empties the list (Ctrl+L while it has the focus).
  QAction* clearAction() const { return m_clear; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QAction* m_clear = nullptr;
};

}  // namespace dtmf::decoder
