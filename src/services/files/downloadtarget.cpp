/*
 * Lands a download on its target by way of a partial file in the same folder. open() makes the
 * folder, judges the target and returns a device that writes to a new partial file or to one kept
 * from an earlier run; commit() judges again and moves the result into place. Without a commit,
 * the destructor either keeps the partial file for a later run or removes it. The token ties
 * together the file's name, its in-use mark and its record, and an empty token means there is no
 * partial file to look after.
 */
#include "downloadtarget.h"

#include "localfolder.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDownloadTarget, "kelvane.files", QtInfoMsg)

namespace {

// The body of a download, written straight to the partial file's handle, so
// that a failed write says why (a full disk) where it happens.
class PartialBody : public QIODevice
{
public:
    // The pointers lead to members of the DownloadTarget, which must outlive this device; that is
    // why m_body is reset before m_partial is let go.
    PartialBody(const NativeFs::Handle *file, qint64 *written, bool *diskFull)
        : m_file(file), m_written(written), m_diskFull(diskFull)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Takes the whole piece or fails. The count grows only after a complete write, so a piece that
    // failed half way is not in it.
    qint64 writeData(const char *data, qint64 size) override
    {
        NativeFs::Error error;
        if (!NativeFs::writeAll(*m_file, data, size, &error)) {
            if (error.kind == NativeFs::ErrorKind::noSpace)
                *m_diskFull = true;
            setErrorString(writeFailureText(error));
            return -1;
        }
        *m_written += size;
        return size;
    }

private:
    const NativeFs::Handle *m_file;
    qint64 *m_written;
    bool *m_diskFull;
};

// Cuts at the platform's own separator: on Linux "a/b/c.txt" gives "a/b", and "c.txt" gives an
// empty path, the root folder itself.
QString parentOf(const QString &relativePath)
{
    const qsizetype cut = relativePath.lastIndexOf(QDir::separator());
    return cut < 0 ? QString() : relativePath.left(cut);
}

// Without a separator lastIndexOf() gives -1, so the cut starts at 0 and the whole path is the
// name.
QString nameOf(const QString &relativePath)
{
    return relativePath.mid(relativePath.lastIndexOf(QDir::separator()) + 1);
}

} // namespace

DownloadTarget::DownloadTarget(std::shared_ptr<const LocalFolder> root, QString relativePath,
                               TargetExpectation expected, PartialRecord record)
    : m_root(std::move(root)), m_relativePath(std::move(relativePath)), m_expected(std::move(expected)),
      m_record(std::move(record))
{
}

// After a successful commit() the token is empty and both calls do nothing.
DownloadTarget::~DownloadTarget()
{
    if (!keepForLater())
        discard();
}

// Only remembers what to look for. open() matches it against the kept partial files and records a
// new one under it, so a call after open() comes too late to find one.
void DownloadTarget::continueFrom(const QString &key, const QString &etag)
{
    m_continue = PartialRecord::Kept{{}, m_relativePath, key, etag};
}

// Returns false when the partial file is not worth keeping or could not be synced; the token then
// stays set, so the destructor's discard() still finds the file. On success the record is left in
// place on purpose: it is what takeUpKept() finds in a later run.
bool DownloadTarget::keepForLater()
{
    // What a full disk cut short would keep the disk full until a later
    // run: it goes, and the download starts over once there is room.
    if (m_token.isEmpty() || !m_continuable || !m_continue || m_keptBytes + m_written <= 0 || m_diskFull)
        return false;
    m_body.reset();
    NativeFs::Error error;
    // What a later run continues must be what was written: a tail the disk
    // never got would otherwise be taken for bytes of the object.
    if (!NativeFs::syncToDisk(m_partial, &error))
        return false;
    // The handle is closed before the in-use mark goes, so whoever finds the token free does not
    // meet a file still open here.
    m_partial.reset();
    PartialRecord::release(m_token);
    m_token.clear();
    return true;
}

// Takes up the first kept file that fits and clears away the target's others. With records of
// etags A, B and B while B is wanted, the first is removed, the second continued if it opens, and
// the third then removed as a duplicate.
void DownloadTarget::takeUpKept()
{
    const QList<PartialRecord::Kept> kept = m_record.kept();
    for (const PartialRecord::Kept &candidate : kept) {
        // A partial file that another download is writing is neither continued nor removed.
        if (candidate.target != m_relativePath || PartialRecord::isInUse(candidate.token))
            continue;
        const NativeFs::Name name = NativeFs::nativeName(PartialRecord::nameFor(candidate.token));
        NativeFs::Error error;
        // The key and the etag must both match, or bytes of two versions of the object would end
        // up in one file.
        if (!m_partial.isValid() && candidate.key == m_continue->key && candidate.etag == m_continue->etag) {
            PartialRecord::markInUse(candidate.token, m_folder, PartialRecord::nameFor(candidate.token),
                                     true);
            NativeFs::Handle file =
                NativeFs::openBeneath(m_folder->handle(), name, NativeFs::OpenFor::continuing, &error);
            const std::optional<NativeFs::Status> status =
                file.isValid() ? NativeFs::statusOf(file, &error) : std::nullopt;
            // A file with a second hard link is not continued, as writing to it would also change
            // what the other name shows.
            if (status && status->links == 1) {
                m_partial = std::move(file);
                m_token = candidate.token;
                // The length comes from the file itself, so the download goes on exactly where the
                // bytes end.
                m_keptBytes = status->identity.size;
                continue;
            }
            PartialRecord::release(candidate.token);
        }
        // Of another version of the object, or gone: nothing to continue.
        if (!NativeFs::removeAt(m_folder->handle(), name, &error) &&
            error.kind != NativeFs::ErrorKind::notFound)
            qCWarning(lcDownloadTarget)
                << "cannot remove the partial file"
                << m_folder->pathOf(PartialRecord::nameFor(candidate.token)) << ":" << error.text;
        m_record.remove(candidate.token);
    }
}

// Hands the kept bytes to the caller in order, in pieces of at most 1 MiB. It leaves the file
// position at m_keptBytes, where new data belongs, so it has to run before the first write to the
// body; later, that data would be overwritten.
void DownloadTarget::readKept(const std::function<void(const char *, qint64)> &onPiece)
{
    NativeFs::Error error;
    if (!NativeFs::seekTo(m_partial, 0, &error))
        throw KelvaneError(QStringLiteral("Cannot read %1: %2").arg(path(), error.text));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = m_keptBytes;
    while (left > 0) {
        const qint64 got =
            NativeFs::readSome(m_partial, buffer.data(), std::min<qint64>(left, buffer.size()), &error);
        // Zero means the file ended before m_keptBytes, so it was cut since it was taken up. Going
        // on would leave the caller with fewer bytes than the download counts on.
        if (got <= 0)
            throw KelvaneError(
                QStringLiteral("Cannot read %1: %2")
                    .arg(path(), got < 0 ? error.text : QStringLiteral("the partial file is shorter")));
        onPiece(buffer.constData(), got);
        left -= got;
    }
}

// Rewinds as well as empties: with the position left at the old end, the next write would leave a
// gap of zeros before it. The device from open() stays usable, since it points to the same handle
// and counter.
void DownloadTarget::startOver()
{
    NativeFs::Error error;
    if (!NativeFs::seekTo(m_partial, 0, &error) || !NativeFs::resize(m_partial, 0, &error))
        throw KelvaneError(QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
    m_keptBytes = 0;
    m_written = 0;
}

QString DownloadTarget::path() const
{
    return m_root->pathOf(m_relativePath);
}

// Returns what stands at the target now, or nothing if the name is free, and throws if the
// download must not replace it. It needs m_folder and m_name, so open() sets them first; commit()
// asks again, as the answer can change during the download.
std::optional<NativeFs::Status> DownloadTarget::judge() const
{
    const std::optional<NativeFs::Status> now = m_folder->status(m_name);
    if (now) {
        switch (now->kind) {
        case NativeFs::EntryKind::link:
            throw FileAccessError(
                NativeFs::ErrorKind::isLink,
                QStringLiteral("Refused: %1 is a symbolic link or junction, and a download never "
                               "writes through one")
                    .arg(path()));
        case NativeFs::EntryKind::folder:
            throw FileAccessError(
                NativeFs::ErrorKind::isFolder,
                QStringLiteral("Cannot write %1: a folder of that name is in the way").arg(path()));
        case NativeFs::EntryKind::other:
            throw FileAccessError(NativeFs::ErrorKind::notPlainFile,
                                  QStringLiteral("Cannot write %1: it is not a plain file").arg(path()));
        case NativeFs::EntryKind::file:
            break;
        }
    }
    // Made read-only since the scan is a change too, but the one to name:
    // the user protected the file.
    if (now && now->readOnly)
        throw KelvaneError(readOnlyText());
    // An expected absence is broken by any entry, an expected file by a missing one or another
    // identity. Any other kind of expectation accepts whatever plain, writable file is there.
    const bool changed =
        (m_expected.kind == TargetExpectation::Kind::absent && now) ||
        (m_expected.kind == TargetExpectation::Kind::file && (!now || now->identity != m_expected.identity));
    if (changed)
        throw KelvaneError(changedText());
    return now;
}

// The device belongs to this object and is gone after commit(), so the caller must neither delete
// it nor hold on to it.
QIODevice *DownloadTarget::open()
{
    m_folder = m_root->makeFolders(parentOf(m_relativePath));
    m_name = nameOf(m_relativePath);
    // Run here for its exceptions alone: a target that must not be written is refused before a
    // byte is downloaded.
    judge();
    m_continuable = m_continue.has_value() && m_record.keepsRecord();
    if (m_continuable) {
        takeUpKept();
        if (m_partial.isValid()) {
            NativeFs::Error error;
            // New data follows the kept bytes: with 5 MiB kept, the first new byte goes to offset
            // 5242880. m_written counts the new bytes only.
            if (!NativeFs::seekTo(m_partial, m_keptBytes, &error))
                throw FileAccessError(
                    error.kind, QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
            m_body = std::make_unique<PartialBody>(&m_partial, &m_written, &m_diskFull);
            return m_body.get();
        }
    }

    // A name already taken (by the user's own file, however unlikely) is
    // never reused: another token is drawn.
    NativeFs::Error error;
    for (int attempt = 0; attempt < 4 && !m_partial.isValid(); ++attempt) {
        // The record and the in-use mark come before the file. If the program stops in between, a
        // record without a file is left, which takeUpKept() copes with, and not a file that
        // nothing knows of.
        const QString token = m_continuable ? m_record.add(*m_continue) : m_record.add();
        const QString partialName = PartialRecord::nameFor(token);
        PartialRecord::markInUse(token, m_folder, partialName, m_continuable);
        m_partial = NativeFs::createFileAt(m_folder->handle(), NativeFs::nativeName(partialName), &error);
        if (m_partial.isValid()) {
            m_token = token;
            break;
        }
        PartialRecord::release(token);
        m_record.remove(token);
        // Only a taken name is worth another token; a full disk or a missing permission would fail
        // the same way again.
        if (error.kind != NativeFs::ErrorKind::exists)
            break;
    }
    if (!m_partial.isValid())
        throw FileAccessError(error.kind,
                              QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
    m_body = std::make_unique<PartialBody>(&m_partial, &m_written, &m_diskFull);
    return m_body.get();
}

// Call it after open(), once the whole body has been written. If it throws, the token is still set
// and the destructor removes the partial file. An empty identity means that the file landed but
// its status could not be read.
FileIdentity DownloadTarget::commit()
{
    // Whole and checked: should it fail to land now, it is no start for a
    // later download.
    m_continuable = false;
    NativeFs::Error error;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file whose contents never got there.
    if (!NativeFs::syncToDisk(m_partial, &error))
        throw FileAccessError(error.kind,
                              QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
    // The last moment: the user may have saved, made or protected the file
    // while its object was coming down.
    const std::optional<NativeFs::Status> target = judge();
    const NativeFs::Name partialName = NativeFs::nativeName(PartialRecord::nameFor(m_token));
    FileIdentity landed;
    // A rename would give the new contents to this name only and leave the target's other hard
    // links on the old file, so the shared file itself is rewritten.
    if (target && target->links > 1) {
        landed = writeInPlace(*target);
    } else {
        // Done before the rename, while the old target still exists; a failure here leaves it
        // untouched.
        if (target && !NativeFs::carryOver(m_partial, *target, &error))
            throw FileAccessError(error.kind, QStringLiteral("Cannot write %1: %2").arg(path(), error.text));
        // Over what the judgement saw, or, where it saw nothing, only if
        // there still is nothing.
        if (!NativeFs::renameAt(m_folder->handle(), partialName, NativeFs::nativeName(m_name),
                                target.has_value(), &error)) {
            // Replacing is allowed only if judge() saw a file, so this error means that one
            // appeared between the judgement and the rename.
            if (error.kind == NativeFs::ErrorKind::exists)
                throw KelvaneError(changedText());
            throw FileAccessError(error.kind,
                                  QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
        }
        // The partial file's handle now holds the target.
        if (const std::optional<NativeFs::Status> now = NativeFs::statusOf(m_partial, &error))
            landed = now->identity;
    }
    discard();
    return landed;
}

FileIdentity DownloadTarget::writeInPlace(const NativeFs::Status &target)
{
    NativeFs::Error error;
    // Captures error by reference, so it reports whichever call failed last at the time it is
    // called.
    const auto cannotWrite = [&] {
        return FileAccessError(error.kind,
                               QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
    };
    const NativeFs::Handle file = NativeFs::openBeneath(m_folder->handle(), NativeFs::nativeName(m_name),
                                                        NativeFs::OpenFor::writingInPlace, &error);
    if (!file.isValid())
        throw cannotWrite();
    // Still the file that was judged, not one put in its place since.
    const std::optional<NativeFs::Status> opened = NativeFs::statusOf(file, &error);
    if (!opened)
        throw cannotWrite();
    // The identity is read from the open handle, so the file that is checked is the very one
    // written to below.
    if (opened->identity != target.identity)
        throw KelvaneError(changedText());
    // A second handle with a position of its own: it reads from the start, while m_partial stands
    // where the download stopped writing.
    const NativeFs::Handle source =
        NativeFs::openBeneath(m_folder->handle(), NativeFs::nativeName(PartialRecord::nameFor(m_token)),
                              NativeFs::OpenFor::reading, &error);
    if (!source.isValid())
        throw cannotWrite();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 got = NativeFs::readSome(source, buffer.data(), buffer.size(), &error);
        if (got < 0)
            throw cannotWrite();
        if (got == 0)
            break;
        if (!NativeFs::writeAll(file, buffer.constData(), got, &error))
            throw cannotWrite();
        copied += got;
    }
    // Cuts off what is left of a longer old file: when 4 MB replace 10 MB, the last 6 MB would
    // otherwise remain.
    if (!NativeFs::resize(file, copied, &error) || !NativeFs::syncToDisk(file, &error))
        throw cannotWrite();
    const std::optional<NativeFs::Status> written = NativeFs::statusOf(file, &error);
    // The contents are on the disk by now, so an unreadable status gives an empty identity and not
    // a failure.
    return written ? written->identity : FileIdentity();
}

// Can be called repeatedly: the first call clears the token and later ones return at once. The
// in-use mark is held until the file is removed and its handle closed, so no other download takes
// it up meanwhile.
void DownloadTarget::discard()
{
    if (m_token.isEmpty())
        return;
    m_body.reset();
    NativeFs::Error error;
    // A partial file that became the target is gone from its name already;
    // one written into the target in place, or never finished, goes now.
    const QString partialName = PartialRecord::nameFor(m_token);
    if (!NativeFs::removeAt(m_folder->handle(), NativeFs::nativeName(partialName), &error) &&
        error.kind != NativeFs::ErrorKind::notFound)
        qCWarning(lcDownloadTarget) << "cannot remove the partial file" << m_folder->pathOf(partialName)
                                    << ":" << error.text;
    m_partial.reset();
    PartialRecord::release(m_token);
    m_record.remove(m_token);
    m_token.clear();
}
