#pragma once

#include <QObject>
#include <QString>

// What a run is doing, as data: the views make their own use of the counts,
// and the words every page shows are made in one place, text().
struct SyncProgress
{
    Q_GADGET

public:
    enum class Phase { Scanning, Listing, Uploading, Downloading };
    Q_ENUM(Phase)

    Phase phase = Phase::Scanning;
    int done = 0;  // transfers of this pass finished so far
    int total = 0; // transfers this pass makes
    QString path;  // the file being transferred: local form when uploading, the key when downloading

    QString text() const;

    static SyncProgress scanning() { return {Phase::Scanning, 0, 0, {}}; }
    static SyncProgress listing() { return {Phase::Listing, 0, 0, {}}; }

    friend bool operator==(const SyncProgress &, const SyncProgress &) = default;
};
