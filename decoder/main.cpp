// decoder: the test window of the DTMF component. Reads no command line.
#include "Unit1.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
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
  return result;
}
