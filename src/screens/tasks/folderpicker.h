#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QWindow;

// The folder dialogs a desktop can offer besides the program's own picker.
enum class DesktopFolderDialog {
    none,     // the program's own picker
    platform, // the platform theme's native dialog (always on Windows)
    portal,   // the desktop portal's (most Linux desktops)
};

// Which folder dialog to show, decided each time, since a portal may start
// or stop while the program runs: the platform theme's native dialog where
// it has one, else the desktop portal's, else none. KELVANE_FOLDER_PICKER=own
// asks for the program's own picker whatever the desktop offers.
QCoro::Task<DesktopFolderDialog> desktopFolderDialog(QDBusConnection bus = QDBusConnection::sessionBus());

// How the task editor's "浏览" finds a folder: it asks the desktop's folder
// dialog where there is one and hands the page the program's own picker
// otherwise, or when the portal fails. Exactly one of the three signals
// follows each open(), or none while a dialog is already under way.
class FolderPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // Deciding, or the portal's dialog is open.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit FolderPicker(QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool busy() const { return m_busy; }

    // currentPath: what the folder field holds now; the dialog opens there.
    Q_INVOKABLE void open(const QString &currentPath, QWindow *window);
    QCoro::Task<> _open(QString currentPath, QString parentWindow);

    // The folder a dialog opens at: the field's folder while it is one, else
    // the home folder.
    static QString startFolder(const QString &currentPath);
    // How the portal names our window, when the windowing system lets it.
    static QString portalParentWindow(QWindow *window);

Q_SIGNALS:
    void titleChanged();
    void busyChanged();
    void ownPickerNeeded(const QString &startFolder);
    void platformDialogNeeded(const QUrl &startFolder);
    void chosen(const QString &path);

private:
    void setBusy(bool busy);

    QString m_title;
    bool m_busy = false;
};
