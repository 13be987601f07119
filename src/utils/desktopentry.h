#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The few rules of freedesktop.org desktop entry files that the program's
// own entries need: writing a command line into Exec, and reading whether an
// entry has been switched off.
namespace DesktopEntry {

// The value of an Exec key that runs program with these arguments, quoted
// and escaped so that a launcher passes each on exactly as given, whatever
// spaces, quotes, dollars, backslashes or percent signs it holds.
QString execValue(const QStringList &commandLine);

// Whether the "Desktop Entry" group of an entry file says it must not run:
// Hidden=true, or X-GNOME-Autostart-enabled=false as desktops' start-up
// settings write it.
bool isSwitchedOff(const QByteArray &content);

} // namespace DesktopEntry
