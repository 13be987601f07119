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
    explicit PartialBody(const NativeFs::Handle *file) : m_file(file)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        NativeFs::Error error;
        if (!NativeFs::writeAll(*m_file, data, size, &error)) {
            setErrorString(writeFailureText(error));
            return -1;
        }
        return size;
    }

private:
    const NativeFs::Handle *m_file;
};

QString parentOf(const QString &relativePath)
{
    const qsizetype cut = relativePath.lastIndexOf(QDir::separator());
    return cut < 0 ? QString() : relativePath.left(cut);
}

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

DownloadTarget::~DownloadTarget()
{
    discard();
}

QString DownloadTarget::path() const
{
    return m_root->pathOf(m_relativePath);
}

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
    const bool changed =
        (m_expected.kind == TargetExpectation::Kind::absent && now) ||
        (m_expected.kind == TargetExpectation::Kind::file && (!now || now->identity != m_expected.identity));
    if (changed)
        throw KelvaneError(changedText());
    return now;
}

QIODevice *DownloadTarget::open()
{
    m_folder = m_root->makeFolders(parentOf(m_relativePath));
    m_name = nameOf(m_relativePath);
    judge();

    // A name already taken (by the user's own file, however unlikely) is
    // never reused: another token is drawn.
    NativeFs::Error error;
    for (int attempt = 0; attempt < 4 && !m_partial.isValid(); ++attempt) {
        const QString token = m_record.add();
        const QString partialName = PartialRecord::nameFor(token);
        PartialRecord::markInUse(token, m_folder, partialName);
        m_partial = NativeFs::createFileAt(m_folder->handle(), NativeFs::nativeName(partialName), &error);
        if (m_partial.isValid()) {
            m_token = token;
            break;
        }
        PartialRecord::release(token);
        m_record.remove(token);
        if (error.kind != NativeFs::ErrorKind::exists)
            break;
    }
    if (!m_partial.isValid())
        throw FileAccessError(error.kind,
                              QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
    m_body = std::make_unique<PartialBody>(&m_partial);
    return m_body.get();
}

FileIdentity DownloadTarget::commit()
{
    NativeFs::Error error;
    if (!NativeFs::syncToDisk(m_partial, &error))
        throw FileAccessError(error.kind,
                              QStringLiteral("Cannot write %1: %2").arg(path(), writeFailureText(error)));
    // The last moment: the user may have saved, made or protected the file
    // while its object was coming down.
    const std::optional<NativeFs::Status> target = judge();
    const NativeFs::Name partialName = NativeFs::nativeName(PartialRecord::nameFor(m_token));
    FileIdentity landed;
    if (target && target->links > 1) {
        landed = writeInPlace(*target);
    } else {
        if (target && !NativeFs::carryOver(m_partial, *target, &error))
            throw FileAccessError(error.kind, QStringLiteral("Cannot write %1: %2").arg(path(), error.text));
        // Over what the judgement saw, or, where it saw nothing, only if
        // there still is nothing.
        if (!NativeFs::renameAt(m_folder->handle(), partialName, NativeFs::nativeName(m_name),
                                target.has_value(), &error)) {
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
    if (opened->identity != target.identity)
        throw KelvaneError(changedText());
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
    if (!NativeFs::resize(file, copied, &error) || !NativeFs::syncToDisk(file, &error))
        throw cannotWrite();
    const std::optional<NativeFs::Status> written = NativeFs::statusOf(file, &error);
    return written ? written->identity : FileIdentity();
}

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
