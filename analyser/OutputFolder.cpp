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

QString userDataFolder() {
  const QString data = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  QDir().mkpath(data);
  return data;
}

}  // namespace

bool IsInstalledLocation(const QString& exeDir) {
  const QString dir = QDir::cleanPath(QFileInfo(exeDir).absoluteFilePath());
  if (QFileInfo(dir).fileName() == QLatin1String("bin")) return true;
  for (const QLatin1String prefix : {QLatin1String("/usr/"), QLatin1String("/opt/")}) {
    if (dir.startsWith(prefix)) return true;
  }
  return false;
}

QString ProgramFilesFolder(const QString& exeDir) {
  if (!IsInstalledLocation(exeDir)) {
    const QFileInfo info(exeDir);
    if (info.isDir() && info.isWritable()) return QDir::cleanPath(info.absoluteFilePath());
  }
  return userDataFolder();
}

QString MakeOutputFolder(const QString& exeDir) {
  if (!IsInstalledLocation(exeDir)) {
    const QString beside = QDir::cleanPath(exeDir + QStringLiteral("/out"));
    if (usable(beside)) return beside;
  }
  const QString data = userDataFolder() + QStringLiteral("/out");
  QDir().mkpath(data);
  return data;
}

}  // namespace dtmf
