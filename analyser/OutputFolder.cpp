#include "OutputFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace dtmf {

namespace {

bool usable(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  const QFileInfo info(path);
  return info.isDir() && info.isWritable();
}

}  // namespace

QString MakeOutputFolder(const QString& exeDir) {
  const QString beside = QDir::cleanPath(exeDir + QStringLiteral("/out"));
  if (usable(beside)) return beside;
  const QString data =
      QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/out"));
  QDir().mkpath(data);
  return data;
}

}  // namespace dtmf
