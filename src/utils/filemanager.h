#pragma once

#include <QString>
#include <optional>

// Shows a folder in the desktop's file manager: on Windows the program
// explorer.exe with the folder as its only argument, elsewhere xdg-open, the
// desktop's handler for folders, likewise. Never through a shell, so no
// character of the path can change what runs. Gives why it could not, or
// nothing; a missing program is named, with the package that brings it. The program can be named by KELVANE_FILE_MANAGER (tests).
std::optional<QString> openFolderInFileManager(const QString &folder);
