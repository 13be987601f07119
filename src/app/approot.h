#pragma once

#include "providers/accountprovider.h"
#include "providers/settingsprovider.h"
#include "providers/syncprovider.h"
#include "providers/themeprovider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>

class CredentialVault;
class QNetworkAccessManager;
class StorageService;
class QQmlEngine;
class QJSEngine;

// The composition root: creates, loads and owns the program's shared objects
// for the whole life of the process, and offers them to the views. Views
// reach it as the QML singleton AppRoot.
class AppRoot : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(ThemeProvider *themeProvider READ themeProvider CONSTANT)
    Q_PROPERTY(AccountProvider *accountProvider READ accountProvider CONSTANT)
    Q_PROPERTY(SyncProvider *syncProvider READ syncProvider CONSTANT)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider CONSTANT)

public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    // vault: the credential vault to use (not owned); nullptr means the
    // platform's. preferencesPath: empty means the per-user default file.
    // network: what the sync engine sends its requests through (not owned);
    // nullptr means its own. No default for the first two: a
    // default-constructible singleton would be made anew by each QML engine
    // instead of coming from create().
    AppRoot(CredentialVault *vault, QString preferencesPath, QNetworkAccessManager *network = nullptr,
            QObject *parent = nullptr);
    ~AppRoot() override;

    static AppRoot *instance();
    static AppRoot *create(QQmlEngine *, QJSEngine *);

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    StorageService *storage() const { return m_storage.get(); }
    ThemeProvider *themeProvider() const { return m_themeProvider.get(); }
    AccountProvider *accountProvider() const { return m_accountProvider.get(); }
    SyncProvider *syncProvider() const { return m_syncProvider.get(); }
    SettingsProvider *settingsProvider() const { return m_settingsProvider.get(); }
    // What requests go through (tests route them); nullptr: each client its own.
    QNetworkAccessManager *network() const { return m_network; }

    // Opens the storage and loads every shared object in order. On failure the
    // status becomes Failed with the error's text and nothing is written.
    QCoro::Task<> load();

    // How long quitting waits for the runs it stops to end.
    static constexpr std::chrono::milliseconds kQuitGrace{1500};

    // Ends the program: stops the runs under way, then asks whoever runs the
    // event loop (main) to quit it (quitRequested).
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void statusChanged();
    void quitRequested();

private:
    void setStatus(Status status, const QString &error = {});
    QCoro::Task<> _quit();

    std::unique_ptr<CredentialVault> m_ownedVault;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ThemeProvider> m_themeProvider;
    std::unique_ptr<AccountProvider> m_accountProvider;
    std::unique_ptr<SyncProvider> m_syncProvider;
    std::unique_ptr<SettingsProvider> m_settingsProvider;
    QNetworkAccessManager *m_network = nullptr;
    Status m_status = Status::Loading;
    QString m_errorText;
    bool m_quitting = false;
};
