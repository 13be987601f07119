#pragma once

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settingsprovider.h")

// The back end of the close-behaviour setting on the dashboard: the close
// action and whether the choice counts as made, as the settings held them
// when the setting was made (at each unfolding); afterwards it changes only
// through its own two operations, not through the close dialog.
class CloseBehaviour : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settings READ settings WRITE setSettings NOTIFY settingsChanged REQUIRED)
    Q_PROPERTY(QString closeAction READ closeAction NOTIFY changed)
    Q_PROPERTY(bool isSet READ isSet NOTIFY changed)
    // The last line of the setting.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)

public:
    explicit CloseBehaviour(QObject *parent = nullptr);

    SettingsProvider *settings() const { return m_settings; }
    // Reads the setting as it holds now.
    void setSettings(SettingsProvider *settings);
    QString closeAction() const { return m_closeAction; }
    bool isSet() const { return m_isSet; }
    QString summary() const;

    // Stores the action and the mark that the choice is made (also for the
    // action already shown: that is how a user confirms it). Resolves to an
    // empty text, or the error's text.
    Q_INVOKABLE QCoro::QmlTask choose(const QString &action);
    // Clears the mark, so the next close asks again; the action stays.
    Q_INVOKABLE QCoro::QmlTask reset();

Q_SIGNALS:
    void settingsChanged();
    void changed();

private:
    QCoro::Task<> _onActionChanged(QString action);
    QCoro::Task<> _onResetSetting();
    void _loadSettings();

    QPointer<SettingsProvider> m_settings;
    QString m_closeAction = QStringLiteral("minimize");
    bool m_isSet = false;
};
