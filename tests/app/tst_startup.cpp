#include <QTest>
class TestStartup : public QObject { Q_OBJECT private Q_SLOTS: void placeholder() { QVERIFY(true); } };
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
