#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class CredentialVault;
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

public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    // vault: the credential vault to use (not owned); nullptr means the
    // platform's. preferencesPath: empty means the per-user default file.
    explicit AppRoot(CredentialVault *vault = nullptr, QString preferencesPath = {}, QObject *parent = nullptr);
    ~AppRoot() override;

    static AppRoot *instance();
    static AppRoot *create(QQmlEngine *, QJSEngine *);

    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    StorageService *storage() const { return m_storage.get(); }

    // Opens the storage and loads every shared object in order. On failure the
    // status becomes Failed with the error's text and nothing is written.
    QCoro::Task<> load();

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(Status status, const QString &error = {});

    std::unique_ptr<CredentialVault> m_ownedVault;
    std::unique_ptr<StorageService> m_storage;
    Status m_status = Status::Loading;
    QString m_errorText;
};
