// decoder: the test window of the DTMF component. Reads no command line.
#include "QtAudioChunkSource.h"
#include "Unit1.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
  dtmf::DropSoundServerNoise();
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("decoder"));
  app.setApplicationVersion(QStringLiteral("3.0.0.0"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));

  int result = 0;
  {
    dtmf::decoder::TForm1 form;
    QObject::connect(&form, &dtmf::decoder::TForm1::formClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    form.activateWindow();
    result = app.exec();
  }
  // The component has stopped its capture and output with the window; the
  // sound system is finished while the application object still exists.
  dtmf::FinishSoundSystem();
  return result;
}
