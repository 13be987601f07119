/*
 * Lists one folder level by opening the folder once and turning each entry the platform layer
 * reports into an Entry. The link lookups use that same handle, and a failed listing drops the
 * entries gathered until then.
 */
#include "folderlist.h"

namespace FolderList {

std::optional<QList<Entry>> list(const QString &path, Wanted wanted, NativeFs::Error *error)
{
    const NativeFs::Handle folder = NativeFs::openFolderPath(path, error);
    if (!folder.isValid())
        return std::nullopt;
    QList<Entry> entries;
    const bool listed = NativeFs::listFolderDetails(
        folder, wanted.attributes,
        [&](const NativeFs::ListedEntry &listedEntry) {
            Entry entry;
            entry.nativeName = listedEntry.name;
            entry.name = NativeFs::displayText(listedEntry.name);
            entry.kind = listedEntry.kind;
            entry.hidden = listedEntry.hidden;
            // The link lookup comes last in the chain, so it costs nothing for folders, plain
            // files or callers that did not ask for it.
            entry.leadsToFolder = entry.kind == NativeFs::EntryKind::folder ||
                                  (wanted.whereLinksLead && entry.kind == NativeFs::EntryKind::link &&
                                   NativeFs::linkLeadsToFolder(folder, listedEntry.name));
            if (wanted.attributes && listedEntry.hasStatus) {
                entry.hasAttributes = true;
                entry.size = listedEntry.size;
                // Nanoseconds become whole milliseconds: 1,500,999,999 ns gives 1500 ms.
                entry.modified = QDateTime::fromMSecsSinceEpoch(listedEntry.modifiedNs / 1'000'000);
            }
            entries.append(std::move(entry));
            return true;
        },
        error);
    if (!listed)
        return std::nullopt;
    return entries;
}

} // namespace FolderList
