#pragma once

#include "services/storage/credentialvault.h"

#include <QMap>

// A credential vault held in memory, for tests of the classes above it.
// failWritesFrom makes every write from the n-th on (0-based) fail.
class MemoryVault : public CredentialVault
{
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<> writeSecret(QString key, QString value) override;
    QCoro::Task<> deleteSecret(QString key) override;

    QMap<QString, QString> entries;
    int writes = 0;
    int failWritesFrom = -1;
};
