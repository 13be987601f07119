#include "services/storage/keychainvault.h"
#include "taskwait.h"
#include "testplatform.h"
#include "utils/error.h"
#include "utils/ids.h"

#include <QCoro/QCoroTask>
#include <QTest>

// Runs against the real Secret Service keyring of the test session, and on
// Windows against the user's Credential Manager.
class TestKeychainVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storeReadDelete()
    {
        KeychainVault vault(QStringLiteral("Kelvane-test"));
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

    // The Credential Manager holds 2,560 bytes a secret: one that fits comes
    // back whole, a longer one is refused saying so and leaves the stored one.
    void secretOverTheCredentialManagersLimitIsRefused()
    {
        if (!TestPlatform::isWindows())
            QSKIP("the 2,560-byte limit is Windows' Credential Manager's");
        KeychainVault vault(QStringLiteral("Kelvane-test"));
        const QString key = QStringLiteral("aks_") + newRecordId();
        // 853 three-byte characters and one byte: 2,560 bytes of UTF-8.
        const QString fits = QString(853, QChar(0x79D8)) + QLatin1Char('x');
        QCOMPARE(fits.toUtf8().size(), 2560);
        waitForTask(vault.writeSecret(key, fits));
        QCOMPARE(waitForTask(vault.readSecret(key)), std::optional<QString>(fits));
        try {
            waitForTask(vault.writeSecret(key, fits + QLatin1Char('y')));
            QFAIL("a secret of 2,561 bytes was stored");
        } catch (const KelvaneError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("2561 bytes")) &&
                         e.text().contains(QStringLiteral("2560")),
                     qPrintable(e.text()));
        }
        QCOMPARE(waitForTask(vault.readSecret(key)), std::optional<QString>(fits));
        waitForTask(vault.deleteSecret(key));
    }
};

QTEST_GUILESS_MAIN(TestKeychainVault)
#include "tst_keychainvault.moc"
