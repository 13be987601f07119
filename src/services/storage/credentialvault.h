#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The per-user protected store of secrets. The program uses the platform's
// vault (KeychainVault); tests can put an in-memory one in its place.
class CredentialVault
{
public:
    virtual ~CredentialVault() = default;
    // The secret under the key, or nothing when the vault has no entry.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
    virtual QCoro::Task<> writeSecret(QString key, QString value) = 0;
    // Deleting an entry that does not exist is not an error.
    virtual QCoro::Task<> deleteSecret(QString key) = 0;
};
