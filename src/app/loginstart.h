#pragma once

#include <QString>

// Whether the program starts when the user logs in: an autostart entry in
// the user's configuration folder on Linux, the per-user Run value of the
// registry on Windows. The entry itself is the record of the choice, so what
// the user or another tool did to it shows as it is.
namespace LoginStart {

// What the entry adds to the program's command line: started this way, the
// program opens in the tray instead of showing its window.
inline constexpr const char *kArgument = "--autostart";

// Whether the entry is there now and not switched off.
bool isEnabled();

// Writes the entry for the program running now, or removes it. Throws
// KelvaneError saying why when it cannot.
void setEnabled(bool enabled);

} // namespace LoginStart
