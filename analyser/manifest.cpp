#include "manifest.h"

#include "OutputFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

namespace dtmf {

QByteArray ManifestText(const QString& name, const QString& description) {
  const QStringList lines = {
      QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"),
      QStringLiteral(R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1")"),
      QStringLiteral(R"(manifestVersion="1.0">)"),
      QStringLiteral("<assemblyIdentity"),
      QStringLiteral("name=\"%1\"").arg(name),
      QStringLiteral(R"(processorArchitecture="x86")"),
      QStringLiteral(R"(version="1.0.0.0")"),
      QStringLiteral(R"(type="win32"/>)"),
      QStringLiteral("<description>%1</description>").arg(description),
      QStringLiteral("<dependency>"),
      QStringLiteral("<dependentAssembly>"),
      QStringLiteral("<assemblyIdentity"),
      QStringLiteral(R"(type="win32")"),
      QStringLiteral(R"(name="Microsoft.Windows.Common-Controls")"),
      QStringLiteral(R"(version="6.0.0.0")"),
      QStringLiteral(R"(processorArchitecture="x86")"),
      QStringLiteral(R"(publicKeyToken="6595b64144ccf1df")"),
      QStringLiteral(R"(language="*")"),
      QStringLiteral("/>"),
      QStringLiteral("</dependentAssembly>"),
      QStringLiteral("</dependency>"),
      QStringLiteral("</assembly>"),
  };
  QByteArray text;
  for (const QString& line : lines) text += line.toUtf8() + "\r\n";
  return text;
}

bool WriteManifestFile(const QString& fileName, const QString& name, const QString& description) {
  // Written aside and renamed over the old file, so a failed write leaves the old one whole.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(ManifestText(name, description));
  return file.commit();
}

QString ManifestFileName() {
  const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".manifest");
  return ProgramFilesFolder(QCoreApplication::applicationDirPath()) + QLatin1Char('/') + fileName;
}

bool WriteManifest(const QString& name, const QString& description) {
  return WriteManifestFile(ManifestFileName(), name, description);
}

}  // namespace dtmf
