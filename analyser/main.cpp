// dtmf: the DTMF analyser window. Reads no command line.
#include "Unit1.h"
#include "manifest.h"
#include "to_tray.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("dtmf"));
  // Ties the window to its menu entry (icon and name on Wayland desktops).
  app.setDesktopFileName(QStringLiteral("org.dtmf_fft.dtmf"));
  app.setWindowIcon(dtmf::ProgramIcon());
  // The window hides itself into the notification area; it alone ends the program.
  app.setQuitOnLastWindowClosed(false);
  // The window's fonts by their usual stand-ins where the originals are missing.
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"));

  dtmf::WriteManifest(QStringLiteral("DTMF"), QStringLiteral("DTMF-FFT analizer for ZANTEKO"));

  int result = 0;
  {
    dtmf::TForm1 form;
    QObject::connect(&form, &dtmf::TForm1::formClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    form.activateWindow();
    result = app.exec();
  }
  return result;
}
