/*
 * Builds a test program without a GUI application; its one check always passes.
 */
#include <QTest>
class TestStorageService : public QObject { Q_OBJECT private Q_SLOTS: void placeholder() { QVERIFY(true); } };
QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storageservice.moc"
