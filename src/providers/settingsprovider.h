#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class StorageService;

// Owns the application settings that views and the window host change: what
// the window's close button does, whether failed runs raise a notification
// and whether requests follow the system's proxy. Everything that reads or
// stores one of them goes through here, so a setting is written in one way
// only. A new setting gets its property and its operation here, and its row
// in the settings section (screens/home).
class SettingsProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString closeAction READ closeAction NOTIFY changed)
    Q_PROPERTY(bool closeActionSet READ isCloseActionSet NOTIFY changed)
    Q_PROPERTY(bool notifyOnFailure READ notifyOnFailure NOTIFY changed)
    Q_PROPERTY(bool useSystemProxy READ useSystemProxy NOTIFY changed)

public:
    // The storage is not owned; until it is open every setting reads as its
    // default.
    explicit SettingsProvider(StorageService *storage, QObject *parent = nullptr);

    bool isReady() const;
    // "minimize" or "exit"; "minimize" when nothing is stored.
    QString closeAction() const;
    // Whether the user's close choice counts as made (the dialog is not shown).
    bool isCloseActionSet() const;
    bool notifyOnFailure() const;
    bool useSystemProxy() const;

    // Stores the action and the mark that the choice is made, in that order.
    QCoro::Task<> rememberCloseAction(QString action);
    // Clears the mark, so the next close asks again; the action stays.
    QCoro::Task<> forgetCloseAction();
    QCoro::Task<> setNotifyOnFailure(bool notify);
    // Once stored, every request from then on follows the choice.
    QCoro::Task<> setUseSystemProxy(bool use);

Q_SIGNALS:
    // After each store, whether it succeeded or not: a view showing the
    // setting then shows what is stored.
    void changed();

private:
    StorageService *m_storage;
};
