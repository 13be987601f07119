#include "partialdownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace PartialDownload {

namespace {
QSet<QString> &inUse()
{
    static QSet<QString> paths;
    return paths;
}

// One spelling per file, however its folder was written.
QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

bool isPartialName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.kelvane-[0-9a-f]{16}\\.part$"));
    return fileName.size() == 30 && pattern.match(fileName).hasMatch();
}

QString newPartialPath(const QString &folder)
{
    const quint64 random = QRandomGenerator::system()->generate64();
    return QDir(folder).filePath(QStringLiteral(".kelvane-%1.part").arg(random, 16, 16, QLatin1Char('0')));
}

void markInUse(const QString &path)
{
    inUse().insert(normalised(path));
}

void release(const QString &path)
{
    inUse().remove(normalised(path));
}

bool isInUse(const QString &path)
{
    return inUse().contains(normalised(path));
}

void removeAllInUse()
{
    for (const QString &path : std::as_const(inUse()))
        QFile::remove(path);
    inUse().clear();
}

bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool replaceTarget(const QString &partial, const QString &target, QString *error)
{
    // std::filesystem's rename replaces an existing file in one step on every
    // platform (rename(2), MoveFileEx with MOVEFILE_REPLACE_EXISTING); a link
    // at the target is replaced, never written through.
    std::error_code ec;
    std::filesystem::rename(QFileInfo(partial).filesystemFilePath(), QFileInfo(target).filesystemFilePath(),
                            ec);
    if (ec && error)
        *error = QString::fromLocal8Bit(ec.message().c_str());
    return !ec;
}

InUse::~InUse()
{
    release(m_path);
    QFile::remove(m_path); // gone already when it became the target
}

} // namespace PartialDownload
