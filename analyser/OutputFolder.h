#pragma once

#include <QList>
#include <QString>

namespace dtmf {

// True when exeDir is where an installed program lives: a folder named "bin"
// (/usr/bin, /usr/local/bin, ~/.local/bin, any install prefix's bin) or any
// folder under /usr or /opt. An installed program keeps its files in the
// user's data folder, never beside its executable, even when run by root.
bool IsInstalledLocation(const QString& exeDir);

// The folder the program writes its own files into (the manifest, "out"),
// without a trailing separator: exeDir itself when the program runs from its
// build or an unpacked folder that the user can write, otherwise the user's
// data folder (QStandardPaths::AppDataLocation, ~/.local/share/dtmf), created
// when missing. Needs the application object for the data folder's name.
QString ProgramFilesFolder(const QString& exeDir);

// One folder tried as the output folder, and why it could not be used (empty
// for the folder in use).
struct OutputFolderAttempt {
  QString folder;
  QString reason;
};

// Where the output folder is, or where it was looked for and why it could not
// be made there.
struct OutputFolder {
  QString path;                         // the folder in use, no trailing separator; empty when none
  QList<OutputFolderAttempt> attempts;  // every folder tried, in order
  bool exists() const { return !path.isEmpty(); }
};

// Creates the output folder "out" inside exeDir (and any missing parents) and
// checks that a file can be written there; an installed copy (IsInstalledLocation)
// never writes there. When it cannot, the user's data folder
// (QStandardPaths::AppDataLocation + "/out") is tried the same way. Neither
// usable: no path, and every attempt with its reason.
OutputFolder FindOutputFolder(const QString& exeDir);

// FindOutputFolder(exeDir).path.
QString MakeOutputFolder(const QString& exeDir);

// The message for a save or a recording when there is no output folder: the
// folders tried and why each could not be used. Empty when the folder exists.
QString OutputFolderMissingText(const OutputFolder& folder);

}  // namespace dtmf
