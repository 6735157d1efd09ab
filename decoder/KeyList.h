#pragma once

#include <QPlainTextEdit>

namespace dtmf::decoder {

// The list of decoded keys: a plain text area whose text can end a given
// number of pixels above its bottom edge (where another control lies over it).
// User-interface thread only.
class KeyList : public QPlainTextEdit {
  Q_OBJECT

 public:
  using QPlainTextEdit::QPlainTextEdit;
  void setBottomMargin(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};

}  // namespace dtmf::decoder
