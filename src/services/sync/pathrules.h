#pragma once

#include <QChar>
#include <QString>
#include <optional>

// How one platform spells local paths, and what that means for turning
// object keys into local files and back. A value rather than scattered
// platform checks, so the rules of Windows can be exercised on any machine;
// the engine always uses native().
class PathRules
{
public:
    static PathRules native();
    static PathRules posix();
    static PathRules windows();

    QChar separator() const { return m_windows ? QLatin1Char('\\') : QLatin1Char('/'); }
    bool isWindows() const { return m_windows; }
    // '/' everywhere; on Windows '\' as well.
    bool isSeparator(QChar c) const;

    // A relative object key ('/' between segments) as a local relative path:
    // its segments as the platform names files, with empty segments left
    // out (a//b is the file b in a, as the file system reads the path).
    // Nothing else of a segment changes: a key that Windows would read as
    // another name (trailing dots or spaces) is refused, not mapped.
    QString toLocalRelativePath(const QString &relativeKey) const;
    // A local relative path as a relative object key.
    QString toRelativeKey(const QString &localRelativePath) const;
    // The local folder joined with a local relative path.
    QString joinLocal(const QString &folder, const QString &localRelativePath) const;

    // What tells local files apart for a relative key: its local relative
    // path, folded to one case where the file system ignores case. Keys with
    // the same local file key would write one and the same file.
    QString localFileKey(const QString &relativeKey, bool ignoresCase) const;

    // A key ending in a separator names a folder (other tools write such
    // markers); it cannot be downloaded as a file.
    bool isFolderMarker(const QString &relativeKey) const;
    // Why a download of this relative key would write outside the local
    // folder, or to a name that is not what the key says (a control
    // character, and on Windows a stream, a device or a name Windows
    // changes), or nothing when its target is the file the key names.
    std::optional<QString> downloadRefusal(const QString &relativeKey) const;
    // Why a local file or folder of this name (one segment) is not synced:
    // a name the download rules refuse can be no object key of the folder
    // either. Nothing when it can.
    std::optional<QString> localNameRefusal(const QString &name) const;

    // A key or a name as a message shows it: on one line, every control
    // character (and the separators of lines and paragraphs) written as an
    // escape such as \n or \u0000, everything else as it is.
    static QString oneLine(const QString &text);

private:
    explicit PathRules(bool windows) : m_windows(windows) {}
    bool m_windows;
};
