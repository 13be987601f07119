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

// Shows a hidden or minimised window in its normal state, in front, focused.
void bringToFront(QWindow *window);
} // namespace WindowOptions
