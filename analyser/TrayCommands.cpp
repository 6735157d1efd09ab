// The window's side of the notification-area icon: clicks on it, hiding and
// showing, and the About notice.
#include "Unit1.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTimer>

namespace dtmf {

namespace {
constexpr int kSettleMs = 250;
}

// A left press toggles; a double click is a press followed by a double-click
// notice, so it toggles twice. The right button opens the popup menu at the
// pointer, also while the window is hidden.
void TForm1::TrayMessage(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
      ToggleWindow();
      break;
    case QSystemTrayIcon::Context:
      pm1->popup(QCursor::pos());
      break;
    default:
      break;
  }
}

void TForm1::ToggleWindow() {
  tray_hidden = !tray_hidden;
  if (tray_hidden) {
    hide();
    return;
  }
  show();
  raise();
  activateWindow();
  regainFocus();
  // Shown again right after hiding (a double click on the icon), the window
  // can get the window manager's focus while the toolkit still counts it as
  // hidden, and keys then reach no control: once things have settled, the
  // window is made the active one again, at the window manager and here.
  QTimer::singleShot(kSettleMs, this, [this] {
    if (!isVisible() || isActiveWindow()) return;
    regainFocus();
    QApplication::setActiveWindow(this);
    ui->ch->setFocus(Qt::ActiveWindowFocusReason);
  });
}

void TForm1::helpClick() {
  TrayBalloon(1, AboutText(), about_title);
}

}  // namespace dtmf
