// One level of a real folder as the pages get it: each entry as it is, a
// link as a link and never entered, hidden entries marked, attributes of
// the entry itself, names that are not text kept in their own bytes; and
// a folder that cannot be listed.

#include "services/files/folderlist.h"
#include "testplatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

const QDateTime kWritten = QDateTime(QDate(2024, 3, 5), QTime(8, 7, 59, 250), Qt::UTC);

// A folder with a file, a sub-folder with a file of its own, a hidden
// file and, where the system has them, links of every kind and a name
// that is not UTF-8.
struct Fixture
{
    Fixture()
    {
        QDir root(dir.path());
        ok = root.mkpath(QStringLiteral("top/sub")) && root.mkpath(QStringLiteral("elsewhere/inner")) &&
             writeFile(top(QStringLiteral("a.txt")), "12345") &&
             writeFile(top(QStringLiteral("sub/deep.txt")), "not listed") &&
             writeFile(top(QStringLiteral(".hidden")), "h");
        QFile written(top(QStringLiteral("a.txt")));
        ok = ok && written.open(QIODevice::ReadWrite) &&
             written.setFileTime(kWritten, QFileDevice::FileModificationTime);
#ifdef Q_OS_UNIX
        ok = ok && QFile::link(dir.filePath(QStringLiteral("elsewhere")), top(QStringLiteral("to-folder"))) &&
             QFile::link(top(QStringLiteral("a.txt")), top(QStringLiteral("to-file"))) &&
             QFile::link(dir.filePath(QStringLiteral("gone")), top(QStringLiteral("dangling")));
        const int fd = ::open((QFile::encodeName(top(QString())) + "/bad-\xff\xfe.txt").constData(),
                              O_WRONLY | O_CREAT | O_EXCL, 0600);
        ok = ok && fd >= 0 && ::close(fd) == 0;
#endif
    }
    QString top(const QString &relative) const
    {
        return dir.filePath(QStringLiteral("top/") + relative);
    }

    QTemporaryDir dir;
    bool ok = false;
};

const FolderList::Entry *find(const QList<FolderList::Entry> &entries, const NativeFs::Name &name)
{
    const auto it = std::find_if(entries.cbegin(), entries.cend(),
                                 [&](const FolderList::Entry &e) { return e.nativeName == name; });
    return it == entries.cend() ? nullptr : &*it;
}

// A name given by its bytes: on POSIX the bytes themselves, so that a name
// that is not UTF-8 can be named; elsewhere the UTF-8 text.
NativeFs::Name nameOf(const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    return bytes.toStdString();
#else
    return NativeFs::nativeName(QString::fromUtf8(bytes));
#endif
}

using Kind = NativeFs::EntryKind;

} // namespace

Q_DECLARE_METATYPE(NativeFs::EntryKind)

class TestFolderList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachEntryAsItIs_data();
    void eachEntryAsItIs();
    void justTheNamesOneLevelDown();
    void aFolderThatCannotBeListed();
};

void TestFolderList::eachEntryAsItIs_data()
{
    QTest::addColumn<QByteArray>("name"); // the name's own bytes, UTF-8 where it is text
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("hidden");         // -1: not checked
    QTest::addColumn<bool>("leadsToFolder"); // when asked where links lead
    QTest::addColumn<qint64>("size");        // -1: not checked (a folder's)
    QTest::addColumn<QString>("linkTarget"); // below the test's folder; a link's size is its length

    QTest::newRow("file") << QByteArray("a.txt") << Kind::file << 0 << false << qint64(5) << QString();
    QTest::newRow("folder") << QByteArray("sub") << Kind::folder << 0 << true << qint64(-1) << QString();
    // Windows hides by an attribute, not by the name, and wine gives a dot
    // name that attribute where Windows itself does not.
    QTest::newRow("dot name") << QByteArray(".hidden") << Kind::file << (TestPlatform::isWindows() ? -1 : 1)
                              << false << qint64(1) << QString();
#ifdef Q_OS_UNIX
    QTest::newRow("link to a folder")
        << QByteArray("to-folder") << Kind::link << 0 << true << qint64(-1) << QStringLiteral("elsewhere");
    QTest::newRow("link to a file") << QByteArray("to-file") << Kind::link << 0 << false << qint64(-1)
                                    << QStringLiteral("top/a.txt");
    QTest::newRow("dangling link") << QByteArray("dangling") << Kind::link << 0 << false << qint64(-1)
                                   << QStringLiteral("gone");
    QTest::newRow("name not UTF-8") << QByteArray("bad-\xff\xfe.txt") << Kind::file << 0 << false << qint64(0)
                                    << QString();
#endif
}

void TestFolderList::eachEntryAsItIs()
{
    QFETCH(QByteArray, name);
    QFETCH(Kind, kind);
    QFETCH(int, hidden);
    QFETCH(bool, leadsToFolder);
    QFETCH(qint64, size);
    QFETCH(QString, linkTarget);
    Fixture f;
    QVERIFY(f.ok);
    NativeFs::Error error;
    const std::optional<QList<FolderList::Entry>> entries =
        FolderList::list(f.top(QString()), {.attributes = true, .whereLinksLead = true}, &error);
    QVERIFY2(entries, qPrintable(error.text));
    // Nothing from below the first level, nothing through a link.
    for (const char *below : {"deep.txt", "inner"})
        QVERIFY(!find(*entries, nameOf(below)));

    const FolderList::Entry *entry = find(*entries, nameOf(name));
    QVERIFY(entry);
    QCOMPARE(entry->kind, kind);
    if (hidden >= 0)
        QCOMPARE(entry->hidden, hidden == 1);
    QCOMPARE(entry->leadsToFolder, leadsToFolder);
    QCOMPARE(entry->name, NativeFs::displayText(entry->nativeName));
    QVERIFY(entry->hasAttributes);
    // The entry's own attributes, a link's included: what it holds is the
    // path it points at, whatever lies there.
    if (!linkTarget.isEmpty())
        size = QFile::encodeName(f.dir.filePath(linkTarget)).size();
    if (size >= 0)
        QCOMPARE(entry->size, size);
    if (name == "a.txt")
        QCOMPARE(entry->modified, kWritten);
}

void TestFolderList::justTheNamesOneLevelDown()
{
    Fixture f;
    QVERIFY(f.ok);
    NativeFs::Error error;
    const std::optional<QList<FolderList::Entry>> entries = FolderList::list(f.top(QString()), {}, &error);
    QVERIFY2(entries, qPrintable(error.text));
    QStringList names;
    for (const FolderList::Entry &entry : *entries) {
        names.append(entry.name);
        // Unasked, a link is not looked through.
        QCOMPARE(entry.leadsToFolder, entry.kind == Kind::folder);
    }
    names.sort();
    QStringList expected{QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("sub")};
#ifdef Q_OS_UNIX
    expected << QStringLiteral("dangling") << QStringLiteral("to-file") << QStringLiteral("to-folder")
             << QFile::decodeName("bad-\xff\xfe.txt");
#endif
    expected.sort();
    QCOMPARE(names, expected);

#ifdef Q_OS_UNIX
    // The folder the user went to may itself be reached through a link.
    const std::optional<QList<FolderList::Entry>> through =
        FolderList::list(f.top(QStringLiteral("to-folder")), {}, &error);
    QVERIFY2(through, qPrintable(error.text));
    QCOMPARE(through->size(), 1);
    QCOMPARE(through->first().name, QStringLiteral("inner"));
#endif
}

void TestFolderList::aFolderThatCannotBeListed()
{
    Fixture f;
    QVERIFY(f.ok);
    const std::pair<QString, NativeFs::ErrorKind> cases[] = {
        {f.top(QStringLiteral("missing")), NativeFs::ErrorKind::notFound},
        {f.top(QStringLiteral("a.txt")), NativeFs::ErrorKind::notFolder},
    };
    for (const auto &[path, kind] : cases) {
        NativeFs::Error error;
        QVERIFY(!FolderList::list(path, {.attributes = true}, &error));
        QCOMPARE(error.kind, kind);
        QVERIFY(!error.text.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestFolderList)
#include "tst_folderlist.moc"
