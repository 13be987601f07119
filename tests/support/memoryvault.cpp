/*
 * Keeps secrets in a map in memory, with writes that can be made to fail.
 */
#include "memoryvault.h"

#include "utils/error.h"

QCoro::Task<std::optional<QString>> MemoryVault::readSecret(QString key)
{
    if (!entries.contains(key))
        co_return std::nullopt;
    co_return entries.value(key);
}

QCoro::Task<> MemoryVault::writeSecret(QString key, QString value)
{
    if (failWritesFrom >= 0 && writes >= failWritesFrom)
        throw KelvaneError(QStringLiteral("vault write refused"));
    // Refused writes are not counted, so the count stays at the limit.
    ++writes;
    entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryVault::deleteSecret(QString key)
{
    entries.remove(key);
    co_return;
}
