#pragma once

#include <QString>
#include <QStringList>

class QFile;

// Where a download is written until it is whole: a hidden file beside its
// target, named so that the scan knows it for what it is. The scan never
// records one, so it is never uploaded, and a run removes those left behind
// by a crash or a power cut. A finished download replaces its target in one
// step, so the target is never seen half written.
namespace PartialDownload {

// ".kelvane-" + 16 lower-case hexadecimal digits + ".part".
bool isPartialName(const QString &fileName);
// A fresh name of that form in the folder.
QString newPartialPath(const QString &folder);

// Partial files of downloads under way in this process: a run's clean-up
// leaves them alone, and quitting removes them. Main thread only.
void markInUse(const QString &path);
void release(const QString &path);
bool isInUse(const QString &path);
// Removes the partial file of every download still under way (when the
// program quits and they will never finish).
void removeAllInUse();

// Puts the file's content on disk before it takes its target's place.
bool syncToDisk(QFile &file);
// Replaces target (a file or nothing) by the finished partial file in one
// step; false with the reason in error.
bool replaceTarget(const QString &partial, const QString &target, QString *error);

// Marks a partial file as in use for its lifetime, and removes it at the end
// unless it became the target.
class InUse
{
public:
    explicit InUse(QString path) : m_path(std::move(path)) { markInUse(m_path); }
    ~InUse();
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;

private:
    QString m_path;
};

} // namespace PartialDownload
