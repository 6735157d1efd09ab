// decoder: the test window of the DTMF component. Reads no command line.
#include "Unit1.h"

#include <QApplication>
#include <QFont>

namespace {

QtMessageHandler g_qtMessages = nullptr;

// Qt's PulseAudio backend reports a missing sound server on stderr; the
// component then simply hears and sounds nothing, so that line is dropped.
// Called on whichever thread logs.
void dropSoundServerNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("PulseAudioService:"))) return;
  if (g_qtMessages) g_qtMessages(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  g_qtMessages = qInstallMessageHandler(dropSoundServerNoise);
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("decoder"));
  app.setApplicationVersion(QStringLiteral("3.0.0.0"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));

  dtmf::decoder::TForm1 form;
  QObject::connect(&form, &dtmf::decoder::TForm1::formClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  form.show();
  form.activateWindow();
  return app.exec();
}
