#include <QTest>
class TestKeychainVault : public QObject { Q_OBJECT private Q_SLOTS: void placeholder() { QVERIFY(true); } };
QTEST_GUILESS_MAIN(TestKeychainVault)
#include "tst_keychainvault.moc"
