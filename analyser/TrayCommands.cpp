// The window's side of the notification-area icon: clicks on it, hiding and
// showing, and the About notice.
#include "Unit1.h"
#include "ui_Unit1.h"
#include "to_tray.h"

#include <QCursor>
#include <QMenu>

namespace dtmf {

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
}

void TForm1::helpClick() { TrayBalloon(1, AboutText(), about_title); }

}  // namespace dtmf
