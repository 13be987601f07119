#pragma once

#include "nativefs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One level of a folder the user browses, for the pages that show one
// (the file preview, the folder picker): each entry as it is, a link as a
// link and never entered, its name in the platform's own form beside the
// form shown. Every read goes through the platform layer; no page walks
// the disk itself. Runs on a worker thread: a folder may hold a hundred
// thousand entries.
namespace FolderList {

struct Entry
{
    NativeFs::Name nativeName;
    QString name; // as shown: bytes that are not text in it replaced
    NativeFs::EntryKind kind = NativeFs::EntryKind::other;
    // Left out by the system's own file browsers.
    bool hidden = false;
    // A folder, or (when asked for) a link that leads to one.
    bool leadsToFolder = false;
    // With attributes asked for: the entry's own size and time, a link's
    // own included; false when they could not be read.
    bool hasAttributes = false;
    qint64 size = 0;
    QDateTime modified;
};

struct Wanted
{
    bool attributes = false;
    // Whether each link leads to a folder: the link is looked through for
    // that alone.
    bool whereLinksLead = false;
};

// The entries of the folder at path, in no particular order; nothing, with
// why in *error, when it cannot be opened or listed. A link at path itself
// is followed: the user went there.
std::optional<QList<Entry>> list(const QString &path, Wanted wanted, NativeFs::Error *error);

} // namespace FolderList
