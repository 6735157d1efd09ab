#pragma once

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

// Creates the output folder "out" inside ProgramFilesFolder(exeDir) (and any
// missing parents) and returns its path without a trailing separator. When it
// cannot be created or written beside the executable, the one in the user's
// data folder is created and returned instead.
QString MakeOutputFolder(const QString& exeDir);

}  // namespace dtmf
