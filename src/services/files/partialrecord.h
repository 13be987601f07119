#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class LocalFolder;

// The partial files of downloads: each is written as a hidden file beside
// its target, ".kelvane-" + 16 lower-case hexadecimal digits (its token) +
// ".part", until the whole body has arrived. A name proves nothing (a
// user's file, or an object of the bucket, may be named so), so a file is
// taken for a partial one only when its token is on record: in this process
// while its download runs, and in the task folder's record on disk until it
// ends, so that the scan after a crash or a power cut knows what is its own
// to remove and leaves every other file alone.
//
// The record on disk is a folder of files named by token, beside the
// folder's digest cache in the user's cache folder. A record is empty, unless its partial file may be
// continued by a later run: then it names the target and the object version the bytes are of.
class PartialRecord
{
public:
    // A partial file that a later run may continue.
    struct Kept
    {
        QString token;
        QString target; // relative to the task folder, the platform's separators
        QString key;    // the object's, whole
        QString etag;   // the version whose bytes it holds, as listed
    };

    // The record of taskFolder's partial files in cacheFolder; with an empty
    // cacheFolder nothing is kept on disk, and only partial files of this
    // process are known.
    PartialRecord(const QString &cacheFolder, const QString &taskFolder);

    // Where the record of taskFolder lies in cacheFolder: named after the
    // same key as the folder's digest cache, so both go together.
    static QString recordFolderFor(const QString &cacheFolder, const QString &taskFolder);

    static QString nameFor(const QString &token);
    // The token of a name of the partial form, else nothing.
    static std::optional<QString> tokenOf(const QString &fileName);

    // A fresh token, on record before any file of that name is made.
    // Throws KelvaneError when the record cannot be written.
    QString add() const;
    // The same for a partial file that a later run may continue; the record
    // says so (the token is left out).
    QString add(const Kept &kept) const;
    // The records of partial files that may be continued.
    QList<Kept> kept() const;
    void remove(const QString &token) const;
    // The tokens on record on disk.
    QSet<QString> tokens() const;
    bool keepsRecord() const { return !m_folder.isEmpty(); }

    // Downloads of this process under way: their partial files are neither
    // taken for files nor removed by a scan. Thread-safe.
    // A download whose partial file is kept when it ends unfinished says so
    // with keep: quitting leaves that file for the next run.
    static void markInUse(const QString &token, std::shared_ptr<const LocalFolder> folder,
                          const QString &name, bool keep = false);
    static void release(const QString &token);
    static bool isInUse(const QString &token);
    // Removes the partial file of every download still under way (the
    // program is quitting and they will never finish), but those to keep.
    static void removeAllInUse();

private:
    QString addWith(const QByteArray &content) const;

    QString m_folder;
};
