#include "closepolicy.h"

namespace ClosePolicy {

namespace {
Action forChoice(const QString &action, bool trayAvailable)
{
    if (action == QLatin1String("exit"))
        return Action::Quit;
    // A hidden window with no tray icon could never be brought back.
    return trayAvailable ? Action::HideToTray : Action::MinimizeToTaskBar;
}
} // namespace

Action onCloseRequested(bool choiceStored, const QString &storedAction, bool trayAvailable)
{
    return choiceStored ? forChoice(storedAction, trayAvailable) : Action::AskUser;
}

Action afterDialog(const std::optional<QString> &choice, bool trayAvailable)
{
    return choice ? forChoice(*choice, trayAvailable) : Action::Stay;
}

} // namespace ClosePolicy
