// Which keys become which local files and which names never sync: the
// rules themselves as tables, and real sync runs against the local
// OSS-compatible server that meet hostile keys, keys naming one file and
// names no key or no file can hold.

#include "enginerig.h"
#include "scratchmount.h"
#include "services/sync/pathrules.h"
#include "services/sync/syncengine.h"
#include "testrecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Tests the path rules twice over: as tables fed straight to PathRules, and as whole sync runs of
// an EngineRig against its local server. The table tests ask for the Windows and the POSIX rules
// by name, so both are checked on any platform; the runs follow the rules of the platform they run
// on. Each run test stores objects, writes local files, runs a task, then compares the log message
// word for word with what really landed on disk or in the bucket. Each case has a rig of its own,
// so no state passes between cases except the retry setting made in initTestCase.
class TestPathRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostileKeysAreRefused_data();
    void hostileKeysAreRefused();
    void normalizeRemotePath_data();
    void normalizeRemotePath();
    void downloadRefusal_data();
    void downloadRefusal();
    void keysNamingOneLocalFileAreAllRefused_data();
    void keysNamingOneLocalFileAreAllRefused();
    void localFileKey_data();
    void localFileKey();
    void unnamableFileIsOneFailedFile();
    void namesWithControlCharactersAreNeverSynced_data();
    void namesWithControlCharactersAreNeverSynced();
};

// Failures that persist are tried again at once; the limits stay real.
void TestPathRules::initTestCase()
{
    // Qt Test calls initTestCase once, before the first case, so the setting holds for the rigs of
    // all cases.
    EngineRig::retryAtOnce();
}

void TestPathRules::hostileKeysAreRefused_data()
{
    QTest::addColumn<QString>("relativeKey");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");

    // Judged by the rules of the platform the tests run on: on Windows a
    // backslash and a drive letter lead out of the folder, elsewhere they
    // are ordinary characters of a name.
    const bool windows = PathRules::native().isWindows();
    // The reasons are compared with the start of the text after "Refused: ", so a change of
    // wording in the rules has to be made here too.
    const QString dotDot = QStringLiteral("the key has a \"..\" segment");
    const QString separator = QStringLiteral("the key begins with a path separator");
    QTest::newRow("parent") << QStringLiteral("../escape.txt") << true << dotDot;
    // The first ".." only leaves "sub", the second leaves the task folder. A check of the first
    // segment alone would miss this key.
    QTest::newRow("parent after a folder") << QStringLiteral("sub/../../escape.txt") << true << dotDot;
    QTest::newRow("parent alone") << QStringLiteral("sub/..") << true << dotDot;
    // The stored key is "p//escape.txt". With the prefix "p/" taken off, "/escape.txt" is left,
    // which as a path would start at the root.
    QTest::newRow("leading slash") << QStringLiteral("/escape.txt") << true << separator;
    // Its local target is the file of "x/y.txt", and no request can address
    // it: the network stack would ask for "p/x/y.txt" instead.
    QTest::newRow("dot segment") << QStringLiteral("x/./y.txt") << true
                                 << QStringLiteral("the key has a \".\" segment");
    // Where refused is false the reason column goes unread: the key is then downloaded as a file
    // with a backslash in its name.
    QTest::newRow("backslash parent") << QStringLiteral("..\\escape.txt") << windows << dotDot;
    QTest::newRow("drive letter") << QStringLiteral("C:/escape.txt") << windows
                                  << QStringLiteral("the key begins with a drive letter");
}

void TestPathRules::hostileKeysAreRefused()
{
    QFETCH(QString, relativeKey);
    QFETCH(bool, refused);
    QFETCH(QString, reason);

    EngineRig rig;
    QVERIFY(rig.started);
    // The hostile part follows the task's prefix, so the rules see relativeKey as the listing
    // leaves it once "p/" is taken off.
    rig.server.putObject(kTestBucket, QStringLiteral("p/") + relativeKey, "hostile");
    rig.server.putObject(kTestBucket, QStringLiteral("p/ok.txt"), "ok");
    // The count of transfers below must cover this run alone.
    rig.server.clearRequests();
    // The task folder lies one level down, so a key that climbs out by one step lands in "outer",
    // where the listing of entries shows it.
    const QString outer = rig.folder(QStringLiteral("outer"));
    const QString data = outer + QStringLiteral("/task");
    QVERIFY(QDir().mkpath(data));

    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p/")));

    if (refused) {
        const QStringList lines = log.message.split(QLatin1Char('\n'));
        // One summary line and one line for the refused key. The refusal does not stop the run:
        // ok.txt still counts as one download.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("同步完成（有错误）: 上传 0, 下载 1, 跳过 0"));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("下载失败 ") + relativeKey +
                                        QStringLiteral(": Refused: ") + reason),
                 qPrintable(lines.at(1)));
        QCOMPARE(log.level, LogLevel::Error);
        // The whole tree is compared, so a stray folder made on the way to a refused target would
        // fail the case too, not just a stray file.
        QCOMPARE(entriesUnder(outer), QStringList({QStringLiteral("task"), QStringLiteral("task/ok.txt")}));
        QCOMPARE(transfers(rig.server).size(), 1); // ok.txt only: the hostile key is never fetched
    } else {
        QCOMPARE(log.message, QStringLiteral("同步成功: 上传 0, 下载 2, 跳过 0"));
        QCOMPARE(readFile(data + QLatin1Char('/') + relativeKey), "hostile");
        // The filter keeps "task" and what is below it; if its count equals the full count,
        // nothing landed beside the task folder.
        QCOMPARE(entriesUnder(outer).filter(QRegularExpression(QStringLiteral("^task(/|$)"))).size(),
                 entriesUnder(outer).size());
    }
    // Checked in both branches: neither the folder above "outer" nor "outer" itself may hold the
    // file.
    QVERIFY(!QFileInfo::exists(rig.folder(QStringLiteral("escape.txt"))));
    QVERIFY(!QFileInfo::exists(outer + QStringLiteral("/escape.txt")));
}

void TestPathRules::normalizeRemotePath_data()
{
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("empty") << QString() << QString();
    // A closing slash is added, so that the prefix "backup/" does not also match keys such as
    // "backup2/a".
    QTest::newRow("plain") << QStringLiteral("backup") << QStringLiteral("backup/");
    QTest::newRow("leading slash") << QStringLiteral("/backup/2024") << QStringLiteral("backup/2024/");
    // Backslashes turn into slashes, and the closing one then serves as the final slash: no second
    // one is added.
    QTest::newRow("backslashes") << QStringLiteral("backup\\2024\\") << QStringLiteral("backup/2024/");
    // The leading slash is dropped and nothing is left. An empty prefix stays empty, since "/"
    // would match just the keys that begin with a slash.
    QTest::newRow("lone slash") << QStringLiteral("/") << QString();
    // "//x" loses one slash and becomes "/x", then "/x/". Dropping them all would give "x/", which
    // is another set of keys.
    QTest::newRow("only one slash dropped") << QStringLiteral("//x") << QStringLiteral("/x/");
}

void TestPathRules::normalizeRemotePath()
{
    QFETCH(QString, remotePath);
    QFETCH(QString, prefix);
    QCOMPARE(SyncEngine::_normalizeRemotePath(remotePath), prefix);
}

void TestPathRules::downloadRefusal_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("relativeKey");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("why"); // a part of the refusal's reason, when refused

    // Without a reason the check below asks for no more than the words "the key " in the refusal.
    const auto row = [](bool windows, const QString &key, bool refused, const QString &why = {}) {
        // oneLine escapes control characters in the row's name; a raw NUL would end the C string
        // early and leave rows with names cut short.
        QTest::addRow("%s %s", windows ? "windows" : "posix", qPrintable(PathRules::oneLine(key)))
            << windows << key << refused << why;
    };
    const auto refusedFor = [&](bool windows, const QString &key, const QString &why) {
        row(windows, key, true, why);
    };
    for (const bool windows : {false, true}) {
        row(windows, "docs/a.txt", false);
        // A segment counts as a parent step when it is ".." as a whole; names that merely begin
        // with two dots are ordinary.
        row(windows, "a/..b/c", false);
        row(windows, "../x", true);
        row(windows, "a/../x", true);
        row(windows, "a/..", true);
        row(windows, "/x", true);
        row(windows, "a/./x", true);
        row(windows, "./x", true);
        row(windows, "a/.x", false);
        // No name may hold a control character: a NUL would end the name
        // where the system reads it, a line break breaks every list.
        const auto control = [](const char *code) {
            return QStringLiteral("holds the control character U+%1, which no local file name may hold")
                .arg(QLatin1String(code));
        };
        // The middle segment is ".." plus a NUL, so a comparison with ".." alone does not catch
        // it, while a system call would read the path as "p/..". The control character must be the
        // reason given.
        refusedFor(windows,
                   QStringLiteral("p/..") + QChar(0) + QStringLiteral("/.config/autostart/x.desktop"),
                   control("0000"));
        refusedFor(windows, QStringLiteral("x.txt") + QChar(0) + QStringLiteral("tail"), control("0000"));
        refusedFor(windows, QStringLiteral("line\nbreak.txt"), control("000A"));
        refusedFor(windows, QStringLiteral("docs\r/a.txt"), control("000D"));
        refusedFor(windows, QStringLiteral("a\tb"), control("0009"));
        refusedFor(windows, QStringLiteral("\x01"), control("0001"));
        refusedFor(windows, QStringLiteral("a/b\x1f"), control("001F"));
        refusedFor(windows, QStringLiteral("del\x7f.txt"), control("007F"));
        // The rule ends at U+001F, with U+007F added: U+0080 and the line separator U+2028 pass on
        // both platforms.
        row(windows, QStringLiteral("c1 \u0080 and \u2028 are not C0"), false);
        row(windows, QStringLiteral("报告/ü.txt"), false);
    }
    // Plain here, but refused under the Windows rules further down, because the last segment ends
    // in dots.
    row(false, "a/..b/c..", false);
    row(false, "..\\x", false);
    row(false, "C:/x", false);
    row(false, "...", false);
    row(false, "con", false);
    row(true, "..\\x", true);
    row(true, "a\\..\\x", true);
    row(true, "\\x", true);
    // Begins with two separators, the form of a network share on Windows.
    row(true, "\\\\server\\share\\x", true);
    row(true, "C:/x", true);
    // A drive letter without a slash still leads away: Windows takes "c:x" relative to the current
    // folder of drive C.
    row(true, "c:x", true);
    // Windows drops the space at the end, which turns ".. " into "..", so the comparison has to
    // allow for trailing spaces and dots.
    row(true, "a/.. /x", true);
    row(true, "a/.../x", true);
    row(true, "a/. /x", true);
    row(false, "a/. /x", false);
    row(true, "con", true);
    row(true, "docs/NUL.txt", true);
    row(true, "com1.log", true);
    // A device is matched by the whole name before the dot: "console" merely begins with "con".
    row(true, "console.txt", false);
    row(true, "com10", false);
    // The backslash is a separator under these rules, so this is b.txt in folder "a" and nothing
    // to refuse.
    row(true, "a\\b.txt", false);

    // What Windows makes of names: a stream, characters no name holds,
    // names it changes (then "a." and "a" are one file) and devices. The
    // same names are plain names elsewhere.
    const QString stream = QStringLiteral("holds \":\", which Windows reads as the name of an NTFS stream");
    // None of these is a single letter with a colon at the start, so the reason must be the stream
    // and not the drive letter.
    for (const char *key : {"notes:b", "docs/report.txt:secret", "x/:"}) {
        refusedFor(true, QString::fromUtf8(key), stream);
        row(false, QString::fromUtf8(key), false);
    }
    for (const char *c : {"*", "?", "\"", "<", ">", "|"}) {
        const QString key = QStringLiteral("docs/a%1b.txt").arg(QLatin1String(c));
        refusedFor(
            true, key,
            QStringLiteral("holds \"%1\", which a Windows file name cannot hold").arg(QLatin1String(c)));
        row(false, key, false);
    }
    const QString spaces = QStringLiteral("has a segment of spaces only");
    const QString trailing =
        QStringLiteral("has a segment that ends in a dot or a space, which Windows drops");
    // A segment of spaces also ends in a space, so the order of the checks shows in the reason:
    // "spaces only" must win over "ends in a dot or a space". The rule looks at each segment, not
    // just the last.
    for (const auto &[key, why] : QList<std::pair<const char *, QString>>{{" ", spaces},
                                                                          {"docs/   /a.txt", spaces},
                                                                          {"a.", trailing},
                                                                          {"a ", trailing},
                                                                          {"a/b./c", trailing},
                                                                          {"a/b. .", trailing},
                                                                          {"a/..b/c..", trailing},
                                                                          {"notes . ", trailing}}) {
        refusedFor(true, QString::fromUtf8(key), why);
        row(false, QString::fromUtf8(key), false);
    }
    // Spaces and dots at the start or inside a name survive on Windows; it drops those at the end.
    row(true, " leading space.txt", false);
    row(true, "a.b c", false);
    const QString device = QStringLiteral("names the Windows device ");
    // Case does not matter, nor does what follows the first dot: "nul.tar.gz" is NUL. Spaces
    // before the dot are ignored, folders count as well, and the superscript digits one to three
    // work like plain digits after COM and LPT.
    for (const char *key :
         {"CON", "prn", "Aux.txt", "nul.tar.gz", "NUL .txt", "docs/CON/a.txt", "COM0", "com9.txt", "Lpt0",
          "lpt5.doc", "CONIN$", "conout$.log", "COM\u00b9", "com\u00b2.txt", "LPT\u00b3", "COM1"}) {
        refusedFor(true, QString::fromUtf8(key), device);
        row(false, QString::fromUtf8(key), false);
    }
    // Near misses: no digit, two digits, a fraction sign in place of a superscript digit, a
    // missing dollar sign, or text added before or after the device's name.
    for (const char *key :
         {"COM", "LPT10", "COM\u00bc", "CONIN", "CONOUT$x", "conin$s.txt", "xnul", "aux-notes"})
        row(true, QString::fromUtf8(key), false);
}

void TestPathRules::downloadRefusal()
{
    QFETCH(bool, windows);
    QFETCH(QString, relativeKey);
    QFETCH(bool, refused);
    QFETCH(QString, why);
    // Both sets of rules are plain values, so the Windows rows are judged on every platform.
    const PathRules rules = windows ? PathRules::windows() : PathRules::posix();
    const std::optional<QString> refusal = rules.downloadRefusal(relativeKey);
    QCOMPARE(refusal.has_value(), refused);
    if (refusal) {
        QVERIFY(refusal->startsWith(QStringLiteral("Refused: ")));
        QVERIFY2(refusal->contains(QStringLiteral("the key ") + why), qPrintable(*refusal));
    }
    // A local file or folder of a name that is one such key is no more
    // synced than the key is downloaded: its object could not come back.
    const bool oneName =
        std::none_of(relativeKey.cbegin(), relativeKey.cend(), [&](QChar c) { return rules.isSeparator(c); });
    // "." and ".." are refused as keys, but they are steps in a path and not names a file or
    // folder could be given.
    if (oneName && relativeKey != QLatin1String(".") && relativeKey != QLatin1String("..")) {
        const std::optional<QString> local = rules.localNameRefusal(relativeKey);
        // The two verdicts must agree. Were a name accepted locally but refused as a key, a file
        // would be uploaded that could never be downloaded again.
        QCOMPARE(local.has_value(), refused);
        if (local) {
            QVERIFY2(
                local->startsWith(QStringLiteral("The name ")) &&
                    local->endsWith(QStringLiteral(", so no object key can name it; rename it to sync it")),
                qPrintable(*local));
            // The two refusals are worded differently, so the code point is the part compared:
            // "U+000A" taken from the reason must also stand in the local text. Rows whose reason
            // names no code point pass.
            static const QRegularExpression codePoint(QStringLiteral("U\\+[0-9A-F]{4}"));
            const QRegularExpressionMatch control = codePoint.match(why);
            QVERIFY(!control.hasMatch() || local->contains(control.captured()));
        }
    }
}

void TestPathRules::keysNamingOneLocalFileAreAllRefused_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("fileSystem");
    // An entry reads "key=other,other": the refused key, then the keys it collides with.
    QTest::addColumn<QStringList>("refused"); // in listing order, each with the keys it collides with
    QTest::addColumn<QStringList>("files");   // what lands, as "path=key"

    // The empty segment vanishes on disk, so both keys mean docs/a.txt. Both are refused instead
    // of letting the later download overwrite the earlier one.
    QTest::newRow("an empty segment") << QStringList{"docs//a.txt", "docs/a.txt", "other.txt"} << "temporary"
                                      << QStringList{"docs//a.txt=docs/a.txt", "docs/a.txt=docs//a.txt"}
                                      << QStringList{"other.txt=other.txt"};
    // Expected in the listing's order and not in the order stored: "/" sorts before "y", so the
    // key with the most slashes comes first.
    QTest::newRow("three keys, one file")
        << QStringList{"x//y", "x///y", "x/y"} << "temporary"
        << QStringList{"x///y=x//y,x/y", "x//y=x///y,x/y", "x/y=x///y,x//y"} << QStringList{};
    // An empty segment is no reason to refuse by itself. With no second key for x/y.txt,
    // "x//y.txt" is downloaded there.
    QTest::newRow("an empty segment alone")
        << QStringList{"x//y.txt", "other.txt"} << "temporary" << QStringList{}
        << QStringList{"other.txt=other.txt", "x/y.txt=x//y.txt"};
    // Both files can exist side by side, so this row counts on a temporary folder whose file
    // system tells upper from lower case.
    QTest::newRow("names alike but for case, case kept")
        << QStringList{"Docs/A.txt", "docs/a.txt"} << "temporary" << QStringList{}
        << QStringList{"Docs/A.txt=Docs/A.txt", "docs/a.txt=docs/a.txt"};
    // docs/b.txt shares its folder with the refused keys but not its file, so it is still
    // downloaded.
    QTest::newRow("names alike but for case, case ignored")
        << QStringList{"Docs/A.txt", "docs/a.txt", "docs/b.txt"} << "casefold"
        << QStringList{"Docs/A.txt=docs/a.txt", "docs/a.txt=Docs/A.txt"}
        << QStringList{"docs/b.txt=docs/b.txt"};
}

void TestPathRules::keysNamingOneLocalFileAreAllRefused()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, fileSystem);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, files);
    EngineRig rig;
    QVERIFY(rig.started);
    // Declared outside the block below because the mount has to last until the final checks have
    // read the files.
    std::unique_ptr<ScratchMount> mount;
    QString data = rig.folder(QStringLiteral("data"));
    if (fileSystem == QLatin1String("casefold")) {
        // The casefold feature only permits folders that ignore case; each such folder needs the
        // +F attribute as well.
        mount = ScratchMount::ext4(8 * 1024, {QStringLiteral("-O"), QStringLiteral("casefold")});
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->skipReason()));
        // The attribute goes on a new, empty folder, as ext4 demands; folders made inside it
        // inherit it.
        data = mount->path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(data));
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+F"), data});
        if (!chattr.waitForFinished() || chattr.exitCode() != 0)
            QSKIP("this kernel cannot make a folder ignore case (chattr +F failed)");
    }
    // The content names the key, so a landed file shows which object it came from, even when its
    // path is spelled differently.
    for (const QString &key : keys)
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + key, "content of " + key.toUtf8());
    rig.server.clearRequests();

    // The prefix is given without its slash here, so the run also depends on the engine completing
    // "p" to "p/".
    const SyncLog log = rig.run(testTask(data, SyncDirection::Download, QStringLiteral("p")));

    QStringList lines = log.message.split(QLatin1Char('\n'));
    // Taking the summary off leaves exactly one line for each refused key, at the same index as in
    // the table.
    const QString summary = lines.takeFirst();
    QCOMPARE(summary,
             QStringLiteral("%1: 上传 0, 下载 %2, 跳过 0")
                 .arg(refused.isEmpty() ? QStringLiteral("同步成功") : QStringLiteral("同步完成（有错误）"))
                 .arg(files.size()));
    QCOMPARE(lines.size(), refused.size());
    for (qsizetype i = 0; i < refused.size(); ++i) {
        // "x///y=x//y,x/y" gives the key "x///y" and the others "x//y" and "x/y", which the
        // message lists in quotes, separated by a comma and a space.
        const QString key = refused.at(i).section(QLatin1Char('='), 0, 0);
        QStringList others = refused.at(i).section(QLatin1Char('='), 1).split(QLatin1Char(','));
        for (QString &other : others)
            other = QLatin1Char('"') + other + QLatin1Char('"');
        QCOMPARE(lines.at(i),
                 QStringLiteral("下载失败 %1: Refused: the key names the same local file as %2, so none "
                                "of them is downloaded")
                     .arg(key, others.join(QStringLiteral(", "))));
    }
    // None of the refused keys was even fetched; the others landed whole.
    QCOMPARE(transfers(rig.server).size(), files.size());
    QStringList landed;
    for (const QString &file : files) {
        const QString path = file.section(QLatin1Char('='), 0, 0);
        // Read by path, compared by key: for "x/y.txt=x//y.txt" the file x/y.txt must hold
        // "content of x//y.txt".
        QCOMPARE(readFile(data + QLatin1Char('/') + path),
                 "content of " + file.section(QLatin1Char('='), 1).toUtf8());
        landed.append(path);
    }
    // In these rows the expected files have a dot in their names and the folders have none, so the
    // filter leaves the folders out of the comparison.
    QStringList found = entriesUnder(data).filter(QRegularExpression(QStringLiteral("\\.")));
    found.removeAll(QStringLiteral("lost+found"));
    landed.sort();
    QCOMPARE(found, landed);
}

void TestPathRules::localFileKey_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("ignoresCase");
    QTest::addColumn<QString>("relativeKey");
    QTest::addColumn<QString>("localFile");

    // The flag for case is set apart from the platform, since it belongs to the folder: a POSIX
    // system can have folders that ignore case, as the casefold row shows.
    const auto row = [](bool windows, bool ignoresCase, const char *key, const char *file) {
        QTest::addRow("%s%s %s", windows ? "windows" : "posix", ignoresCase ? ", case ignored" : "", key)
            << windows << ignoresCase << QString::fromUtf8(key) << QString::fromUtf8(file);
    };
    row(false, false, "docs/a.txt", "docs/a.txt");
    // Two keys with the same result name the same file: this one and the row before it collide.
    row(false, false, "docs//a.txt", "docs/a.txt");
    row(false, false, "Docs/A.txt", "Docs/A.txt");
    row(false, true, "Docs/A.txt", "docs/a.txt");
    row(false, false, "a.", "a.");
    // A backslash is part of the name under POSIX and must not be changed into a separator.
    row(false, false, "a\\b", "a\\b");
    // Under Windows either separator comes out as a backslash, so this row and the next two give
    // one and the same file.
    row(true, false, "docs/a.txt", "docs\\a.txt");
    row(true, false, "docs\\a.txt", "docs\\a.txt");
    row(true, false, "docs\\\\a.txt", "docs\\a.txt");
    // Trailing dots and spaces stay: such keys are refused, not mapped to
    // the name Windows would make of them.
    row(true, false, "notes.", "notes.");
    row(true, false, "notes . ", "notes . ");
    row(true, false, "dir./a", "dir.\\a");
    // Case is folded and the separator changed, but the dot at the end of the folder's name stays.
    row(true, true, "DIR./A.TXT", "dir.\\a.txt");
}

void TestPathRules::localFileKey()
{
    QFETCH(bool, windows);
    QFETCH(bool, ignoresCase);
    QFETCH(QString, relativeKey);
    QFETCH(QString, localFile);
    const PathRules rules = windows ? PathRules::windows() : PathRules::posix();
    QCOMPARE(rules.localFileKey(relativeKey, ignoresCase), localFile);
}

void TestPathRules::unnamableFileIsOneFailedFile()
{
#ifndef Q_OS_LINUX
    QSKIP("names that are not valid text are made from raw bytes on Linux");
#else
    EngineRig rig;
    QVERIFY(rig.started);
    const QString data = rig.folder(QStringLiteral("data"));
    writeFile(data + QStringLiteral("/good.txt"), "good");
    writeFile(data + QStringLiteral("/z.txt"), "z");
    // The path is built from raw bytes because a QString cannot be relied on to carry bytes that
    // are not valid text.
    const QByteArray root = QFile::encodeName(data);
    // The bytes 0xFF and 0xFE never occur in UTF-8, so neither name can be decoded.
    const QByteArray badFile = root + "/bad\xff.txt";
    const QByteArray badFolder = root + "/dir\xfe";
    // O_EXCL makes the call fail if the file is already there, so a descriptor means the file was
    // made under exactly these bytes.
    const int fd = ::open(badFile.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QCOMPARE(::mkdir(badFolder.constData(), 0755), 0);
    // A file with a good name in a folder with a bad one: the folder gets the one error line, and
    // its content is neither listed nor uploaded.
    const int inner = ::open((badFolder + "/inner.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(inner >= 0);
    ::close(inner);

    const SyncLog log = rig.run(testTask(data, SyncDirection::Upload, QStringLiteral("up")));

    const QString reason =
        QStringLiteral(": The name is not valid text (not UTF-8), so no object key can name it; "
                       "rename it to sync it");
    // The names are expected as Qt decodes them, with the bad byte replaced. Order counts as well,
    // since the whole message is compared: first the file, then the folder.
    QCOMPARE(log.message, QStringLiteral("同步完成（有错误）: 上传 2, 下载 0, 跳过 0\n") +
                              QStringLiteral("上传失败 ") + QFile::decodeName("bad\xff.txt") + reason +
                              QLatin1Char('\n') + QStringLiteral("上传失败 ") + QFile::decodeName("dir\xfe") +
                              reason);
    QCOMPARE(rig.server.keys(kTestBucket),
             QStringList({QStringLiteral("up/good.txt"), QStringLiteral("up/z.txt")}));
    // A download run has nothing to say about them.
    rig.server.putObject(kTestBucket, QStringLiteral("down/r.txt"), "r");
    // The same folder still holds both bad names. They concern uploads alone, so this run has to
    // end as a plain success.
    QCOMPARE(rig.run(testTask(data, SyncDirection::Download, QStringLiteral("down"))).message,
             QStringLiteral("同步成功: 上传 0, 下载 1, 跳过 0"));
#endif
}

void TestPathRules::namesWithControlCharactersAreNeverSynced_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::newRow("upload") << SyncDirection::Upload;
    QTest::newRow("download") << SyncDirection::Download;
    QTest::newRow("two-way") << SyncDirection::Bidirectional;
}

// Keys with a NUL, a tab or DEL in the listing, and local names with a line
// break or a tab: each is one error line, on one line, in every run that
// goes its way. None is written, uploaded or compared, so a file and an
// object of one such name both keep their versions, run after run.
void TestPathRules::namesWithControlCharactersAreNeverSynced()
{
#ifndef Q_OS_LINUX
    QSKIP("names with control characters are made on Linux");
#else
    QFETCH(SyncDirection, direction);
    EngineRig rig;
    QVERIFY(rig.started);
    const QString outer = rig.folder(QStringLiteral("outer"));
    const QString data = outer + QStringLiteral("/task");
    // Built from a QChar, because a NUL inside a C string literal would end the text there.
    const QString nul(QChar(0));
    // Cut at the NUL this would be "..", the folder above the task's; cutKey would become the
    // harmless looking "x.txt".
    const QString escapeKey = QStringLiteral("..") + nul + QStringLiteral("/escape.txt");
    const QString cutKey = QStringLiteral("x.txt") + nul + QStringLiteral("tail");
    const QString tabName = QStringLiteral("tab\there.txt");
    const QString delKey = QStringLiteral("del\x7f.txt");
    const QString breakName = QStringLiteral("line\nbreak.txt");
    for (const QString &key : {escapeKey, cutKey, delKey})
        rig.server.putObject(kTestBucket, QStringLiteral("p/") + key, "hostile");
    // Object and file have the same name but different content. If the name were compared, a
    // two-way run would find a conflict and one-way runs would replace one side.
    rig.server.putObject(kTestBucket, QStringLiteral("p/") + tabName, "theirs");
    rig.server.putObject(kTestBucket, QStringLiteral("p/ok.txt"), "ok");
    writeFile(data + QLatin1Char('/') + tabName, "mine");
    writeFile(data + QLatin1Char('/') + breakName, "mine too");
    // The control character is in the folder's name, so the error line names the folder and none
    // is expected for inner.txt.
    writeFile(data + QStringLiteral("/dir\x01/inner.txt"), "in a folder no key can name");
    writeFile(data + QStringLiteral("/mine.txt"), "plain");
    const SyncTask task = testTask(data, direction, QStringLiteral("p"));

    // Keys and local names are refused in different words: the first says why nothing is
    // downloaded, the second also tells the user to rename the file.
    const auto control = [](const char *code) {
        return QStringLiteral("Refused: the key holds the control character U+%1, which no local file name "
                              "may hold")
            .arg(QLatin1String(code));
    };
    const auto unnamable = [](const char *code) {
        return QStringLiteral("The name holds the control character U+%1, so no object key can name it; "
                              "rename it to sync it")
            .arg(QLatin1String(code));
    };
    QStringList expected;
    int uploaded = 0;
    int downloaded = 0;
    if (direction != SyncDirection::Download) {
        // The message shows the names escaped, "\n" as two characters. A raw line break would
        // split one failure into two lines and upset the count below.
        expected << QStringLiteral("上传失败 line\\nbreak.txt: ") + unnamable("000A")
                 << QStringLiteral("上传失败 tab\\there.txt: ") + unnamable("0009")
                 << QStringLiteral("上传失败 dir\\u0001: ") + unnamable("0001");
        // mine.txt is the one local file whose name a key can hold.
        uploaded = 1;
    }
    if (direction != SyncDirection::Upload) {
        // The tab name appears here and among the uploads, so a two-way run reports it once for
        // each direction: seven lines in all.
        expected << QStringLiteral("下载失败 ..\\u0000/escape.txt: ") + control("0000")
                 << QStringLiteral("下载失败 x.txt\\u0000tail: ") + control("0000")
                 << QStringLiteral("下载失败 del\\u007f.txt: ") + control("007F")
                 << QStringLiteral("下载失败 tab\\there.txt: ") + control("0009");
        // ok.txt is the one object that can be downloaded.
        downloaded = 1;
    }
    // Both lists are sorted before comparison, so the order of the failures within the message is
    // left open.
    expected.sort();
    // The second run must repeat the same errors and transfer nothing. Its skip count of 4 in a
    // two-way run is mine.txt and ok.txt, each counted once for either direction; a one-way run
    // counts just its own plain file.
    for (int run = 0; run < 2; ++run) {
        const SyncLog log = rig.run(task);
        QStringList lines = log.message.split(QLatin1Char('\n'));
        // The second run finds the plain files equal (twice in a two-way run).
        const int skipped = run == 0 ? 0 : direction == SyncDirection::Bidirectional ? 4 : 1;
        QCOMPARE(lines.takeFirst(), QStringLiteral("同步完成（有错误）: 上传 %1, 下载 %2, 跳过 %3")
                                        .arg(run == 0 ? uploaded : 0)
                                        .arg(run == 0 ? downloaded : 0)
                                        .arg(skipped));
        lines.sort();
        QCOMPARE(lines, expected);
    }

    // Nothing landed outside, nor under a name cut short at the NUL.
    QStringList local = {QStringLiteral("task"),
                         QStringLiteral("task/") + breakName,
                         QStringLiteral("task/") + tabName,
                         QStringLiteral("task/dir\x01"),
                         QStringLiteral("task/dir\x01/inner.txt"),
                         QStringLiteral("task/mine.txt")};
    // What was there before stays in every direction; a run that downloads adds ok.txt and nothing
    // else.
    if (direction != SyncDirection::Upload)
        local.append(QStringLiteral("task/ok.txt"));
    local.sort();
    QCOMPARE(entriesUnder(outer), local);
    QCOMPARE(readFile(data + QLatin1Char('/') + tabName), "mine");
    // The refused objects stay in the bucket in every direction: the failed downloads do not lead
    // to their deletion.
    QStringList keys = {QStringLiteral("p/") + escapeKey, QStringLiteral("p/") + cutKey,
                        QStringLiteral("p/") + delKey, QStringLiteral("p/") + tabName,
                        QStringLiteral("p/ok.txt")};
    if (direction != SyncDirection::Download)
        keys.append(QStringLiteral("p/mine.txt"));
    QStringList stored = rig.server.keys(kTestBucket);
    stored.sort();
    keys.sort();
    QCOMPARE(stored, keys);
    // Together with the check of the local file, this shows that neither version of the tab name
    // replaced the other after two runs.
    QCOMPARE(rig.server.objectData(kTestBucket, QStringLiteral("p/") + tabName).value_or("<none>"), "theirs");
#endif
}

QTEST_GUILESS_MAIN(TestPathRules)
#include "tst_pathrules.moc"
