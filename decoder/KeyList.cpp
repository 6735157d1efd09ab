#include "KeyList.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

namespace dtmf::decoder {

KeyList::KeyList(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // Read-only lists select by mouse only; the keyboard selects and copies too.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_clear = new QAction(tr("Clear"), this);
  m_clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  m_clear->setShortcutContext(Qt::WidgetShortcut);
  connect(m_clear, &QAction::triggered, this, &QPlainTextEdit::clear);
  addAction(m_clear);
}

void KeyList::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu(event->pos());  // copy and select all
  menu->addSeparator();
  menu->addAction(m_clear);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace dtmf::decoder
