#pragma once

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settingsprovider.h")

// The back end of the settings that make the program fit its desktop: start
// at log-in, notifications of failed runs, and the system's proxy. Made anew
// at each unfolding of the settings section, so it shows what holds now: for
// the start at log-in that is the autostart entry itself, whoever changed it.
class DesktopBehaviour : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settings READ settings WRITE setSettings NOTIFY settingsChanged REQUIRED)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY changed)
    Q_PROPERTY(bool notifyOnFailure READ notifyOnFailure NOTIFY changed)
    Q_PROPERTY(bool useSystemProxy READ useSystemProxy NOTIFY changed)

public:
    explicit DesktopBehaviour(QObject *parent = nullptr);

    SettingsProvider *settings() const { return m_settings; }
    // Reads the settings as they hold now.
    void setSettings(SettingsProvider *settings);

    bool startAtLogin() const { return m_startAtLogin; }
    bool notifyOnFailure() const { return m_notifyOnFailure; }
    bool useSystemProxy() const { return m_useSystemProxy; }

    // Each changes the setting and resolves to an empty text, or to the
    // error's text; the property then tells what holds, changed or not.
    Q_INVOKABLE QCoro::QmlTask setStartAtLogin(bool enabled);
    Q_INVOKABLE QCoro::QmlTask setNotifyOnFailure(bool notify);
    Q_INVOKABLE QCoro::QmlTask setUseSystemProxy(bool use);

Q_SIGNALS:
    void settingsChanged();
    void changed();

private:
    void _loadSettings();
    QCoro::Task<> _setStartAtLogin(bool enabled);
    QCoro::Task<> _setNotifyOnFailure(bool notify);
    QCoro::Task<> _setUseSystemProxy(bool use);

    QPointer<SettingsProvider> m_settings;
    bool m_startAtLogin = false;
    bool m_notifyOnFailure = true;
    bool m_useSystemProxy = true;
};
