#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Shows a folder in the desktop's file manager: on Windows the program
// explorer.exe with the folder as its only argument, elsewhere xdg-open, the
// desktop's handler for folders, likewise. Never through a shell, so no
// character of the path can change what runs. Gives why it could not, or
// nothing: a missing program is named, with the package that brings it; a
// handler that ends in failure (xdg-open with no file manager to hand the
// folder to ends with code 3) is named with its exit code. A handler still
// running after a few seconds is the file manager itself, and has worked.
// The program can be named by KELVANE_FILE_MANAGER (tests).
QCoro::Task<std::optional<QString>> openFolderInFileManager(QString folder);
