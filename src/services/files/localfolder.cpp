/*
 * Works on files and folders below one held folder, starting from its open handle and a relative
 * path. open() obtains the first handle, and makeFolders() hands out further LocalFolder objects
 * that hold deeper ones. removeFile() and hasEntry() share atParentOf(), which finds the parent
 * folder and the last name. Opening, making folders and status() throw on failure with the error's
 * kind kept, while the yes-or-no calls fold failures into their answer. isInPlace() alone goes
 * back to the stored path, to compare what is there now with what is held.
 */
#include "localfolder.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStringList>

namespace {

[[noreturn]] void raise(const NativeFs::Error &error, const QString &text)
{
    throw FileAccessError(error.kind, text);
}

QString linkRefusal(const QString &path)
{
    return QStringLiteral("Refused: %1 is a symbolic link or junction, or lies beyond one").arg(path);
}

// The same letters in the other case, where the name has any.
std::optional<QString> otherCase(const QString &name)
{
    // "Readme1" becomes "rEADME1", while "123" stays the same and gives nothing, since it cannot
    // show how the folder treats case.
    QString swapped = name;
    for (QChar &c : swapped) {
        if (c.isLower())
            c = c.toUpper();
        else if (c.isUpper())
            c = c.toLower();
    }
    if (swapped == name)
        return std::nullopt;
    return swapped;
}

// Whether other names the same entry as name in folder.
std::optional<bool> sameEntry(const NativeFs::Handle &folder, const NativeFs::Name &name,
                              const NativeFs::Name &other)
{
    NativeFs::Error error;
    // Without the original there is nothing to compare with, so the answer stays open, even when
    // the entry has just vanished.
    const std::optional<NativeFs::Status> original = NativeFs::statusAt(folder, name, &error);
    if (!original)
        return std::nullopt;
    const std::optional<NativeFs::Status> found = NativeFs::statusAt(folder, other, &error);
    // Only a missing second name is a clear no. Any other error leaves the question open, so that
    // the caller can try another entry.
    if (!found)
        return error.kind == NativeFs::ErrorKind::notFound ? std::optional(false) : std::nullopt;
    // Finding the second name is not enough: a case-sensitive folder can hold "a" and "A" as two
    // files, and only equal ids show one entry under both spellings.
    return found->identity.fileId == original->identity.fileId;
}

} // namespace

std::unique_ptr<QFile> LocalFile::intoQFile(const QString &path)
{
    auto file = std::make_unique<QFile>();
    // The handle is moved out here, so this LocalFile can be turned into a QFile only once.
    // AutoCloseHandle below makes the QFile close the descriptor.
    const int descriptor = NativeFs::toDescriptor(std::move(handle), false);
    if (descriptor < 0 ||
        !file->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        throw KelvaneError(QStringLiteral("Cannot read %1: %2").arg(path, file->errorString()));
    return file;
}

LocalFolder::LocalFolder(QString path, NativeFs::Handle handle)
    : m_path(std::move(path)), m_handle(std::move(handle))
{
}

std::shared_ptr<const LocalFolder> LocalFolder::open(const QString &path)
{
    NativeFs::Error error;
    NativeFs::Handle handle = NativeFs::openFolderPath(path, &error);
    if (!handle.isValid())
        raise(
            error,
            QStringLiteral("Cannot read the folder %1: %2").arg(QDir::toNativeSeparators(path), error.text));
    return std::shared_ptr<const LocalFolder>(new LocalFolder(path, std::move(handle)));
}

QString LocalFolder::pathOf(const QString &relativePath) const
{
    if (relativePath.isEmpty())
        return QDir::toNativeSeparators(m_path);
    // Builds text only and does not touch the disk; the calls that open entries go through the
    // handle instead.
    return QDir::toNativeSeparators(QDir(m_path).filePath(QDir::fromNativeSeparators(relativePath)));
}

LocalFile LocalFolder::openFile(const QString &relativePath) const
{
    NativeFs::Error error;
    NativeFs::Handle handle = NativeFs::openBeneath(m_handle, NativeFs::nativeName(relativePath),
                                                    NativeFs::OpenFor::reading, &error);
    if (!handle.isValid()) {
        if (error.kind == NativeFs::ErrorKind::isLink)
            raise(error, linkRefusal(pathOf(relativePath)));
        raise(error, QStringLiteral("Cannot read %1: %2").arg(pathOf(relativePath), error.text));
    }
    // The identity is read from the open handle, not from the name, so it belongs to the very file
    // whose bytes will be read, even if the name is given to another file meanwhile.
    const std::optional<NativeFs::Status> status = NativeFs::statusOf(handle, &error);
    if (!status)
        raise(error, QStringLiteral("Cannot read %1: %2").arg(pathOf(relativePath), error.text));
    return LocalFile{std::move(handle), status->identity};
}

std::shared_ptr<const LocalFolder> LocalFolder::makeFolders(const QString &relativePath) const
{
    NativeFs::Error error;
    NativeFs::Handle current;
    // Points at the folder the next part is looked up in: the held one at first, then current. For
    // three parts a, b and c, a is opened in m_handle, b in a, and c in b.
    const NativeFs::Handle *base = &m_handle;
    QString walked;
    // The path must use the platform's own separator, or several folders would count as one name.
    // The empty path is handled apart because split() would give one empty part for it, not none.
    const QStringList parts = relativePath.isEmpty() ? QStringList{} : relativePath.split(QDir::separator());
    for (const QString &part : parts) {
        walked = walked.isEmpty() ? part : walked + QDir::separator() + part;
        const NativeFs::Name name = NativeFs::nativeName(part);
        NativeFs::Handle next = NativeFs::openBeneath(*base, name, NativeFs::OpenFor::folder, &error);
        // Missing: made, then opened as any other, so a link that appears
        // at the name in between is refused all the same.
        if (!next.isValid() && error.kind == NativeFs::ErrorKind::notFound) {
            NativeFs::Error made;
            // A folder that someone else made in the meantime is no failure. The open that follows
            // decides whether what now has the name is usable.
            if (!NativeFs::makeFolderAt(*base, name, &made) && made.kind != NativeFs::ErrorKind::exists)
                raise(made, QStringLiteral("Cannot create the folder %1: %2").arg(pathOf(walked), made.text));
            next = NativeFs::openBeneath(*base, name, NativeFs::OpenFor::folder, &error);
        }
        if (!next.isValid()) {
            if (error.kind == NativeFs::ErrorKind::isLink)
                raise(error,
                      QStringLiteral("Refused: %1 is a symbolic link or junction, and a download never "
                                     "writes through one")
                          .arg(pathOf(walked)));
            if (error.kind == NativeFs::ErrorKind::notFolder)
                raise(error, QStringLiteral("Cannot create the folder %1: a file of that name is in the way")
                                 .arg(pathOf(walked)));
            raise(error, QStringLiteral("Cannot create the folder %1: %2").arg(pathOf(walked), error.text));
        }
        // Replaces the parent's handle only now, because base may point at current and was needed
        // until the child was open.
        current = std::move(next);
        base = &current;
    }
    // No part was walked, so current holds nothing and this folder itself is the answer.
    // shared_from_this() needs the object to be owned by a shared_ptr already, as open() and the
    // return below arrange.
    if (parts.isEmpty())
        return shared_from_this();
    return std::shared_ptr<const LocalFolder>(new LocalFolder(pathOf(walked), std::move(current)));
}

bool LocalFolder::atParentOf(
    const QString &relativePath,
    const std::function<bool(const NativeFs::Handle &, const NativeFs::Name &)> &act) const
{
    // With "/" as separator, "a/b.txt" cuts at 1 and gives the name "b.txt" in the parent "a".
    // "b.txt" gives -1, so mid(0) is the whole name and the held folder serves as the parent.
    const qsizetype cut = relativePath.lastIndexOf(QDir::separator());
    const NativeFs::Name name = NativeFs::nativeName(relativePath.mid(cut + 1));
    if (cut < 0)
        return act(m_handle, name);
    NativeFs::Error error;
    const NativeFs::Handle parent = NativeFs::openBeneath(
        m_handle, NativeFs::nativeName(relativePath.left(cut)), NativeFs::OpenFor::folder, &error);
    // A parent that cannot be opened gives false, just as act itself may, so callers cannot tell
    // the two apart.
    return parent.isValid() && act(parent, name);
}

bool LocalFolder::removeFile(const QString &relativePath) const
{
    return atParentOf(relativePath, [](const NativeFs::Handle &folder, const NativeFs::Name &name) {
        NativeFs::Error error;
        // The kind is checked first so that only a file is removed. False covers a missing entry,
        // one of another kind and a removal that failed.
        const std::optional<NativeFs::Status> status = NativeFs::statusAt(folder, name, &error);
        return status && status->kind == NativeFs::EntryKind::file &&
               NativeFs::removeAt(folder, name, &error);
    });
}

std::optional<NativeFs::Status> LocalFolder::status(const QString &name) const
{
    NativeFs::Error error;
    std::optional<NativeFs::Status> status = NativeFs::statusAt(m_handle, NativeFs::nativeName(name), &error);
    // An empty result means only that the name is not there. Every other error is thrown, so a
    // caller never takes an unreadable entry for an absent one.
    if (!status && error.kind != NativeFs::ErrorKind::notFound)
        raise(error, QStringLiteral("Cannot read %1: %2").arg(pathOf(name), error.text));
    return status;
}

bool LocalFolder::hasEntry(const QString &relativePath) const
{
    return atParentOf(relativePath, [](const NativeFs::Handle &folder, const NativeFs::Name &name) {
        NativeFs::Error error;
        // An entry of any kind counts. Unlike status(), an error other than a missing name also
        // reads as false here.
        return NativeFs::statusAt(folder, name, &error).has_value();
    });
}

bool LocalFolder::isInPlace() const
{
    NativeFs::Error error;
    const std::optional<NativeFs::Status> held = NativeFs::statusOf(m_handle, &error);
    // Removed while held: no name is left to it (on Windows it waits for
    // its last handle to go, and cannot be opened by its path meanwhile).
    if (held && held->links == 0)
        return false;
    const NativeFs::Handle atPath = NativeFs::openFolderPath(m_path, &error);
    // Only a missing path, or one that is no longer a folder, proves that the folder went. Denied
    // access, for one, still counts as in place.
    if (!atPath.isValid())
        return error.kind != NativeFs::ErrorKind::notFound && error.kind != NativeFs::ErrorKind::notFolder;
    const std::optional<NativeFs::Status> there = NativeFs::statusOf(atPath, &error);
    // What cannot be told is no proof that it went.
    return !there || !held || there->identity.fileId == held->identity.fileId;
}

bool LocalFolder::ignoresCase() const
{
    // A name already there, asked for in the other case.
    std::optional<bool> answer;
    NativeFs::Error error;
    NativeFs::listFolder(
        m_handle,
        [&](const NativeFs::Name &name, NativeFs::EntryKind) {
            const std::optional<QString> text = NativeFs::nameText(name);
            const std::optional<QString> swapped = text ? otherCase(*text) : std::nullopt;
            if (swapped)
                answer = sameEntry(m_handle, name, NativeFs::nativeName(*swapped));
            // Returning true goes on to the next name. Names without letters and lookups that told
            // nothing leave the answer unset, so the listing stops at the first entry that settles
            // it.
            return !answer.has_value();
        },
        &error);
    if (answer)
        return *answer;

    // An empty folder (or one of names without letters): a probe of our own.
    const QString probe = QStringLiteral(".kelvane-case-%1")
                              .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const NativeFs::Name probeName = NativeFs::nativeName(probe);
    // Where no probe can be made, the folder is taken to tell case apart.
    if (!NativeFs::createFileAt(m_handle, probeName, &error).isValid())
        return false;
    // otherCase() always has a value here, since the fixed part of the probe's name contains
    // letters.
    answer = sameEntry(m_handle, probeName, NativeFs::nativeName(*otherCase(probe)));
    // Comes before the return so that the probe is removed whatever the lookup said, an open
    // answer included.
    NativeFs::removeAt(m_handle, probeName, &error);
    return answer.value_or(false);
}

QString writeFailureText(const NativeFs::Error &error)
{
    if (error.kind == NativeFs::ErrorKind::noSpace)
        return QStringLiteral("the disk is full (%1)").arg(error.text);
    return error.text;
}
