#pragma once

#include <QString>

namespace dtmf {

// The 22 lines of the side-by-side manifest for name and description, each
// ended by CR LF.
QByteArray ManifestText(const QString& name, const QString& description);

// Writes the manifest into fileName, replacing any earlier file. Returns false
// when the file cannot be written; nothing else happens then.
bool WriteManifestFile(const QString& fileName, const QString& name, const QString& description);

// Writes the manifest next to the running executable (its full path with
// ".manifest" appended). A failure is ignored: an installed copy in a folder
// the user cannot write still starts. Needs the application object.
bool WriteManifest(const QString& name, const QString& description);

}  // namespace dtmf
