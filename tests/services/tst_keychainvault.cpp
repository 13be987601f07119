/*
 * Takes one secret in the desktop keyring through its whole life: absent, stored, replaced,
 * deleted. Each KeychainVault task is waited out before the next begins, because every read checks
 * what the step before it left.
 */
#include "services/keychainvault.h"
#include "taskwait.h"
#include "utils/ids.h"

#include <QCoro/QCoroTask>
#include <QTest>

// Runs against the real Secret Service keyring of the test session.
class TestKeychainVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storeReadDelete()
    {
        KeychainVault vault(QStringLiteral("Kelvane-test"));
        // The first read expects no entry, so the key must not be one left in the keyring by a run
        // that stopped early.
        const QString key = QStringLiteral("aks_") + newRecordId();
        QCOMPARE(waitForTask(vault.readSecret(key)), std::nullopt);
        waitForTask(vault.writeSecret(key, QStringLiteral("秘密-secret-1")));
        QCOMPARE(waitForTask(vault.readSecret(key)), std::optional<QString>(QStringLiteral("秘密-secret-1")));
        waitForTask(vault.writeSecret(key, QStringLiteral("replaced")));
        QCOMPARE(waitForTask(vault.readSecret(key)), std::optional<QString>(QStringLiteral("replaced")));
        waitForTask(vault.deleteSecret(key));
        QCOMPARE(waitForTask(vault.readSecret(key)), std::nullopt);
        waitForTask(vault.deleteSecret(key)); // deleting what is gone is not an error
    }
};

QTEST_GUILESS_MAIN(TestKeychainVault)
#include "tst_keychainvault.moc"
