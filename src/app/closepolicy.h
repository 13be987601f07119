#pragma once

#include <QString>
#include <optional>

// What a click on the window's close button does. Kept apart from the window
// so that every path can be checked without one.
namespace ClosePolicy {

enum class Action {
    AskUser,           // no choice stored: open the close-action dialog
    HideToTray,        // out of sight and off the task bar; the tray brings it back
    MinimizeToTaskBar, // "minimize" where there is no tray to bring a hidden window back
    Quit,              // end the program
    Stay,              // the dialog was cancelled: nothing happens
};

// At a request to close: a stored choice is acted on at once, otherwise the
// user is asked.
Action onCloseRequested(bool choiceStored, const QString &storedAction, bool trayAvailable);

// After the dialog: no choice keeps the window, "exit" quits, anything else
// ("minimize") takes the window out of sight.
Action afterDialog(const std::optional<QString> &choice, bool trayAvailable);

} // namespace ClosePolicy
