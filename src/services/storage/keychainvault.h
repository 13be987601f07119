#pragma once

#include "services/storage/credentialvault.h"

// The platform credential vault through QtKeychain: Windows Credential
// Manager on Windows, the Secret Service on Linux, the Keychain on macOS.
class KeychainVault : public CredentialVault
{
public:
    explicit KeychainVault(QString serviceName = QStringLiteral("Kelvane"));

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<> writeSecret(QString key, QString value) override;
    QCoro::Task<> deleteSecret(QString key) override;

private:
    QString m_service;
};
