/*
 * Keeps the notification-area icon and an in-memory record of what it was last given. TrayIcon
 * creates the icon on action 0 (never on the offscreen platform), then sets its picture and tip,
 * or deletes it on action 2. TrayBalloon stores a balloon's cut text, title and icon, counts it,
 * and shows it only if the icon exists. Both update the record before checking for the icon, so
 * tray_record reflects every call even when nothing appears.
 */
#include "to_tray.h"

#include "Unit1.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>

namespace dtmf {

const QString about_title = QStringLiteral("DTMF - FFT анализатор");

namespace {

constexpr int kTipLength = 127;
constexpr int kBalloonTextLength = 255;
constexpr int kBalloonTitleLength = 63;
constexpr int kBalloonMs = 5000;

TrayRecord g_record;
// QPointer turns null once the icon is deleted, so tray_icon and the early returns see the removal
// without extra bookkeeping.
QPointer<QSystemTrayIcon> g_icon;

QIcon iconByChoice(int choice) {
  QStyle* style = QApplication::style();
  switch (choice) {
    case 2:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 3:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case 4:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 5:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
    // Choice 0, 1 and any value outside 2 to 5 fall back to the program's icon.
    default:
      return ProgramIcon();
  }
}

}  // namespace

QString AboutText() {
  return QStringLiteral(
             "• декодер DTMF из файлов\n"
             "• декодер DTMF в реальном времени\n"
             "• кодер DTMF\n"
             "• спектроанализатор\n"
             "• видеозапись спектра\n") +
         QString(53, u'-') + QStringLiteral("\nразработка: команда DTMF-FFT");
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/glyphs/dtmf16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/glyphs/dtmf.svg"));
  return icon;
}

const TrayRecord& tray_record() {
  return g_record;
}

QSystemTrayIcon* tray_icon() {
  return g_icon;
}

void TrayIcon(int icon, int action, const QString& tip) {
  g_record.tip = tip.left(kTipLength);
  // The tip is already stored, so even a removal keeps it in the record.
  if (action == 2) {
    delete g_icon;
    return;
  }
  // The offscreen platform has no notification area to ever show one.
  const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  if (action == 0 && !g_icon && !offscreen) {
    g_icon = new QSystemTrayIcon(Form1);
    // With Form1 null the icon has no parent and its presses reach no handler.
    if (Form1) {
      TForm1* form = Form1;
      QObject::connect(g_icon, &QSystemTrayIcon::activated, form,
                       [form](QSystemTrayIcon::ActivationReason reason) { form->TrayMessage(reason); });
    }
  }
  // Action 1 before any icon exists, or any action offscreen, only records the tip.
  if (!g_icon) return;
  g_icon->setIcon(iconByChoice(icon));
  g_icon->setToolTip(g_record.tip);
  // Shown also without a notification area: Qt puts the icon there once one
  // appears, and again each time one is started anew.
  g_icon->show();
}

void TrayBalloon(int kind, const QString& text, const QString& title) {
  g_record.balloonText = text.left(kBalloonTextLength);
  g_record.balloonTitle = title.left(kBalloonTitleLength);
  g_record.balloonTimeoutMs = kBalloonMs;
  switch (kind) {
    case 0:
      g_record.balloonIcon = QSystemTrayIcon::NoIcon;
      break;
    case 1:
      g_record.balloonIcon = QSystemTrayIcon::Information;
      break;
    case 2:
      g_record.balloonIcon = QSystemTrayIcon::Critical;
      break;
    case 3:
      g_record.balloonIcon = QSystemTrayIcon::Warning;
      break;
    default:
      break;
  }
  // Counted even when no icon shows, as offscreen, so callers can check that a balloon was asked
  // for.
  ++g_record.balloons;
  if (!g_icon) return;
  g_icon->showMessage(g_record.balloonTitle, g_record.balloonText, g_record.balloonIcon, g_record.balloonTimeoutMs);
}

}  // namespace dtmf
