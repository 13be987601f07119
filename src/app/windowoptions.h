#pragma once

#include <QSize>

class QWindow;

// The main window's fixed options: normal title bar, 1280 x 720 centred on
// the screen that holds the pointer, never smaller than 900 x 600.
namespace WindowOptions {
inline constexpr QSize kSize{1280, 720};
inline constexpr QSize kMinimumSize{900, 600};
inline constexpr const char *kTitle = "Kelvane";

// Applies the options in order and asks for the window to be shown active.
void applyAndShow(QWindow *window);

// Applies the options but leaves the window out of the way: hidden, for the
// tray icon to bring back, or minimised on the task bar where there is no
// tray, so that the window can always be found.
void applyInBackground(QWindow *window, bool trayAvailable);

// Shows a hidden or minimised window in its normal state, in front, focused.
void bringToFront(QWindow *window);
} // namespace WindowOptions
