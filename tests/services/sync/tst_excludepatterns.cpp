// A task's exclude patterns: what each pattern takes out of a run, as the
// documents of the tools whose syntax ours shares decide it, and what the
// default list takes out of a folder of lock and temporary files.

#include "services/sync/excludepatterns.h"
#include "testplatform.h"

#include <QTest>

using Case = ExcludePatterns::Case;
Q_DECLARE_METATYPE(ExcludePatterns::Case)

namespace {

// An entry of a row: a path, and whether it is a folder.
struct Entry
{
    QString path;
    bool folder = false;
};

Entry file(const char *path)
{
    return {QString::fromUtf8(path), false};
}

Entry folder(const char *path)
{
    return {QString::fromUtf8(path), true};
}

} // namespace

class TestExcludePatterns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row: the pattern lines, an entry, and the pattern that excludes
    // it (empty when it is synced).
    void decides_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<Case>("letterCase");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("excludedBy");

        const auto row = [](const char *name, const QStringList &patterns, Entry entry,
                            const char *excludedBy, Case letterCase = Case::sensitive) {
            QTest::addRow("%s: %s%s", name, qPrintable(entry.path),
                          letterCase == Case::insensitive ? " (any case)" : "")
                << patterns << letterCase << entry.path << entry.folder << QString::fromUtf8(excludedBy);
        };
        const auto rows = [&](const char *pattern, std::initializer_list<Entry> matched,
                              std::initializer_list<Entry> unmatched, Case letterCase = Case::sensitive) {
            const QStringList patterns{QString::fromUtf8(pattern)};
            for (const Entry &e : matched)
                row(pattern, patterns, e, pattern, letterCase);
            for (const Entry &e : unmatched)
                row(pattern, patterns, e, "", letterCase);
        };

        // From rclone's filtering document: where an unanchored pattern
        // matches, the table of pattern examples, the Windows example of a
        // rooted folder, case, an exclude file, and directory rules.
        rows("file.jpg", {file("file.jpg"), file("directory/file.jpg")},
             {file("afile.jpg"), file("directory/afile.jpg")});
        rows("/file.jpg", {file("file.jpg")}, {file("afile.jpg"), file("directory/file.jpg")});
        rows("*.jpg", {file("file.jpg"), file("dir/file.jpg")}, {file("file.png"), file("dir/file.png")});
        rows("/*.jpg", {file("file.jpg"), file("file2.jpg")}, {file("file.png"), file("dir/file.jpg")});
        rows("dir/**", {file("dir/anyfile"), file("subdir/dir/subsubdir/anyfile")},
             {file("file.png"), file("subdir/file.png")});
        rows("*.t?t", {file("file.txt"), file("dir/file.tzt")}, {file("file.qxt"), file("dir/file.png")});
        rows("*.[a-z]", {file("file.a"), file("dir/file.b")}, {file("file.0"), file("dir/file.1")});
        rows("*.\\?\\?\\?", {file("file.???"), file("dir/file.???")},
             {file("file.abc"), file("dir/file.def")});
        rows("/excl/**", {file("excl/123.jpg"), file("excl/456.jpg")}, {file("incl/document.pdf")});
        rows("potato", {file("potato")}, {file("POTATO")});
        rows("potato", {file("potato"), file("POTATO")}, {}, Case::insensitive);
        rows("zaphod.txt", {}, {file("Zaphod.txt")});
        rows("zaphod.txt", {file("Zaphod.txt")}, {}, Case::insensitive);
        const QStringList excludeFile{"# a sample exclude rule file", "*.bak", "file2.jpg"};
        row("exclude file", excludeFile, file("file2.jpg"), "file2.jpg");
        row("exclude file", excludeFile, file("old/notes.bak"), "*.bak");
        row("exclude file", excludeFile, file("file1.jpg"), "");
        rows("/directory/subdirectory/",
             {folder("directory/subdirectory"), file("directory/subdirectory/file.txt"),
              file("directory/subdirectory/deeper/file.txt")},
             {file("directory/subdirectory"), folder("directory"), file("directory/file.txt")});
        const QStringList dirRules{"/dir1/", "/dir2/"};
        row("directory rules", dirRules, file("dir1/a.pdf"), "/dir1/");
        row("directory rules", dirRules, file("dir2/sub/b.pdf"), "/dir2/");
        row("directory rules", dirRules, file("a.pdf"), "");
        row("directory rules", dirRules, file("sub/dir1/a.pdf"), "");
        // Its filter file of includes and excludes, in our terms and order:
        // everything out, then some let in, the last deciding.
        const QStringList filterFile{"*", "!*.jpg", "!*.png", "!file2.avi", "secret*.jpg"};
        row("filter file", filterFile, file("file1.jpg"), "");
        row("filter file", filterFile, file("file3.png"), "");
        row("filter file", filterFile, file("file2.avi"), "");
        row("filter file", filterFile, file("secret17.jpg"), "secret*.jpg");
        row("filter file", filterFile, file("file2.doc"), "*");

        // From Syncthing's ignore document: the pattern rules one by one,
        // then its example folder (written with our order, where the last
        // pattern decides, and without its prefixes: what a "(?i)" does
        // is our case-insensitive mode).
        rows("foo", {file("foo"), file("subdir/foo"), folder("foo"), file("foo/inside")}, {file("foofoo")});
        rows("te*st", {file("test"), file("subdir/telerest")}, {file("tele/rest")});
        rows("te**st", {file("test"), file("subdir/telerest"), file("tele/sub/dir/rest")}, {file("toast")});
        rows("te??st", {file("tebest")}, {file("teb/st"), file("test")});
        rows("[a-z]", {file("q"), file("dir/z")}, {file("Q"), file("1"), file("ab")});
        rows("/foo", {file("foo")}, {file("subdir/foo")});
        const QStringList example{".DS_Store", "foo", "*2", "qu*", "!quuz"};
        row("example", example, file(".DS_Store"), ".DS_Store");
        row("example", example, file("foo"), "foo");
        row("example", example, file("foofoo"), "");
        row("example", example, folder("bar"), "");
        row("example", example, file("bar/baz"), "");
        row("example", example, file("bar/quux"), "qu*");
        row("example", example, file("bar/quuz"), "");
        row("example", example, file("bar2/baz"), "*2");
        rows("my pictures", {folder("My Pictures"), file("My Pictures/Img15.PNG")}, {}, Case::insensitive);

        // Our own rules where those documents say nothing: folders only, a
        // set's negation, "**/" for any number of folders, taking back, and
        // a folder that no "!" can take back what lies in.
        rows("build/", {folder("build"), folder("src/build"), file("build/out.o")}, {file("build")});
        rows("*.[!a-z]", {file("file.0")}, {file("file.a")});
        rows("*.[^a-z]", {file("file.1")}, {file("file.b")});
        rows("[]]x", {file("]x")}, {file("ax")});
        rows("a[", {file("a[")}, {file("a")});
        rows("a/**/b", {file("a/b"), file("a/x/b"), file("a/x/y/b"), file("z/a/b")},
             {file("a/xb"), file("ab")});
        rows("**/cache", {file("cache"), folder("x/y/cache")}, {file("x/cachefile")});
        rows("/**/cache", {file("cache"), file("x/y/cache")}, {file("cache.txt")});
        // Longer than one word of the matcher's steps.
        rows("a-very-long-name-of-a-generated-report-for-the-second-quarter-?-final-v*.pdf",
             {file("docs/a-very-long-name-of-a-generated-report-for-the-second-quarter-7-final-v12.pdf")},
             {file("a-very-long-name-of-a-generated-report-for-the-second-quarter-7-final.pdf")});
        rows("\\#note", {file("#note")}, {});
        rows("\\!important", {file("!important")}, {file("important")});
        rows("照片/*.jpg", {file("照片/一.jpg"), file("备份/照片/二.jpg")}, {file("照片.jpg")});
        rows("?.txt", {file("😀.txt")}, {file("ab.txt")});
        const QStringList takenBack{"*.log", "!keep.log"};
        row("taken back", takenBack, file("run.log"), "*.log");
        row("taken back", takenBack, file("logs/keep.log"), "");
        const QStringList lastDecides{"!keep.log", "*.log"};
        row("last decides", lastDecides, file("keep.log"), "*.log");
        const QStringList underFolder{"/private/", "!/private/open.txt", "!open.txt"};
        row("under an excluded folder", underFolder, file("private/open.txt"), "/private/");
        row("under an excluded folder", underFolder, file("open.txt"), "");
        row("nothing to say", {"", "   ", "# *.txt", "/", "!"}, file("a.txt"), "");

        // The list a new task starts with, on lock and temporary files at
        // several depths, and on what is the user's own.
        const QStringList defaults = ExcludePatterns::defaults();
        for (const char *folderPath : {"", "docs/", "docs/2024/季度/"}) {
            const auto at = [&](const char *name) {
                return file((QByteArray(folderPath) + name).constData());
            };
            row("defaults", defaults, at("~$report.docx"), "~$*");
            row("defaults", defaults, at(".~lock.report.odt#"), ".~lock.*#");
            row("defaults", defaults, at("a.tmp"), "*.tmp");
            row("defaults", defaults, at("b.part"), "*.part");
            row("defaults", defaults, at("c.crdownload"), "*.crdownload");
            row("defaults", defaults, at(".report.txt.swp"), ".*.sw?");
            row("defaults", defaults, at("Thumbs.db"), "Thumbs.db");
            row("defaults", defaults, at("desktop.ini"), "desktop.ini");
            row("defaults", defaults, at(".DS_Store"), ".DS_Store");
            row("defaults", defaults, at("report.docx"), "");
            row("defaults", defaults, at("notes.txt"), "");
        }
        row("defaults", defaults, file("report.tmp.docx"), "");
        row("defaults", defaults, file("THUMBS.DB"), "");
        row("defaults", defaults, file("THUMBS.DB"), "Thumbs.db", Case::insensitive);
        row("defaults", defaults, file("Setup.TMP"), "*.tmp", Case::insensitive);
    }
    void decides()
    {
        QFETCH(QStringList, patterns);
        QFETCH(Case, letterCase);
        QFETCH(QString, path);
        QFETCH(bool, isFolder);
        QFETCH(QString, excludedBy);
        const ExcludePatterns rules(patterns, letterCase);
        QCOMPARE(rules.exclusion(path, isFolder).value_or(QString()), excludedBy);
        // A folder is said the same way with a '/' at its end.
        if (isFolder)
            QCOMPARE(rules.exclusion(path + QLatin1Char('/'), false).value_or(QString()), excludedBy);
    }

    // A walk asks only the entry's own patterns, its folders having passed;
    // a path asked whole takes its folders' decision too.
    void ownPatternsAndTheFoldersOnTheWay()
    {
        const ExcludePatterns rules({QStringLiteral("/cache/"), QStringLiteral("!*.keep")});
        QCOMPARE(rules.ownExclusion(u"cache/a.keep", false), std::nullopt);
        QCOMPARE(rules.exclusion(u"cache/a.keep", false), std::optional(QStringLiteral("/cache/")));
        QCOMPARE(rules.ownExclusion(u"cache", true), std::optional(QStringLiteral("/cache/")));
        QCOMPARE(rules.ownExclusion(u"cache", false), std::nullopt);
    }

    void nothingExcludesNothing()
    {
        QVERIFY(ExcludePatterns().isEmpty());
        QVERIFY(!ExcludePatterns().excludes(u"a.tmp", false));
        QVERIFY(ExcludePatterns({QStringLiteral("# only a comment"), QString()}).isEmpty());
        QVERIFY(!ExcludePatterns(ExcludePatterns::defaults()).isEmpty());
    }

    // Names differ by case alone on Linux; on Windows they do not, and
    // neither do the patterns there.
    void platformCase()
    {
        const ExcludePatterns rules(ExcludePatterns::defaults());
        QCOMPARE(rules.excludes(u"docs/setup.TMP", false), TestPlatform::patternsIgnoreCase());
        QVERIFY(rules.excludes(u"docs/setup.tmp", false));
    }

    void linesOfTypedText()
    {
        QCOMPARE(ExcludePatterns::linesOf(QStringLiteral("  *.tmp \r\n\n# note\r\n\t/build/\n")),
                 QStringList({"*.tmp", "# note", "/build/"}));
        QCOMPARE(ExcludePatterns::linesOf(QStringLiteral(" \n ")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestExcludePatterns)
#include "tst_excludepatterns.moc"
