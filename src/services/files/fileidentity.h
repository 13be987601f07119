#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>

// What tells one version of a file from another without reading it: size,
// modification and status-change times to the nanosecond, and the file's
// identity on its volume. A file rewritten in place keeps its id but gets a
// new change time, which no program can set back; one replaced by another
// (saved through a temporary name) gets a new id. Fields the platform does
// not have stay at their defaults and so compare equal. Read from an open
// handle or a held folder (see NativeFs).
struct FileIdentity
{
    qint64 size = -1;
    qint64 modifiedNs = 0; // since 1970-01-01 UTC
    qint64 changedNs = 0;  // since 1970-01-01 UTC
    QByteArray fileId;     // device and inode, or volume serial and file index

    // The last moment the file is known to have changed: a program may set
    // the modification time back, never the change time.
    qint64 lastChangeNs() const { return std::max(modifiedNs, changedNs); }

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The wall clock in the unit and epoch of FileIdentity's times.
qint64 wallClockNs();
