// Notifications on Windows: the balloon of the program's tray icon, whose
// click Qt reports for the last one shown.
#include "desktopnotifier.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace {
class TrayBalloonNotifier : public DesktopNotifier
{
public:
    explicit TrayBalloonNotifier(QSystemTrayIcon *tray) : m_tray(tray)
    {
        if (m_tray)
            connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] { Q_EMIT activated(m_lastKey); });
    }

    void show(const QString &key, const QString &title, const QString &text) override
    {
        if (!m_tray || !m_tray->isVisible())
            return;
        m_lastKey = key;
        m_tray->showMessage(title, text, QSystemTrayIcon::Warning);
    }

private:
    QPointer<QSystemTrayIcon> m_tray;
    QString m_lastKey;
};
} // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::forThisDesktop(QSystemTrayIcon *tray)
{
    return std::make_unique<TrayBalloonNotifier>(tray);
}
