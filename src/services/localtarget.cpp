/*
 * Clears the way for a download by checking its target path one part at a time, from the task
 * folder down, and making the folders that are missing. prepare sorts each part with kindOf, and
 * the kind together with the part's position decides between going on, making a folder and
 * refusing. The first refusal ends the walk; folders made before it stay.
 */
#include "localtarget.h"

#include "pathrules.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace LocalTarget {

namespace {

enum class Kind { Missing, Link, Folder, Other };

Kind kindOf(const QString &path)
{
    // Without following links: a link is judged as itself, never by what it
    // points at, and a dangling one exists.
    if (isLinkOrJunction(path))
        return Kind::Link;
    std::error_code ec;
    // ec keeps the call from throwing. A status that cannot be read is neither not_found nor
    // directory, so it counts as Other.
    const fs::file_status status = fs::symlink_status(QFileInfo(path).filesystemFilePath(), ec);
    if (status.type() == fs::file_type::not_found)
        return Kind::Missing;
    return status.type() == fs::file_type::directory ? Kind::Folder : Kind::Other;
}

QString linkRefusal(const QString &path)
{
    return QStringLiteral(
               "Refused: %1 is a symbolic link or junction, and a download never writes through one")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

bool isLinkOrJunction(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

std::optional<QString> prepare(const QString &folder, const QString &localRelativePath)
{
    const PathRules rules = PathRules::native();
    // The task folder is looked at with exists, which follows links, and kindOf is never asked
    // about it; the strict rule starts with the first part below.
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder));

    const QStringList parts = localRelativePath.split(rules.separator());
    QString path = folder;
    // For a/b/c.txt with only a there: a is a Folder and passed, b is Missing and made, c.txt is
    // Missing but last, so it is left for the download to create.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path = rules.joinLocal(path, parts.at(i));
        const bool last = i == parts.size() - 1;
        switch (kindOf(path)) {
        case Kind::Link:
            return linkRefusal(path);
        case Kind::Folder:
            if (last)
                return QStringLiteral("Cannot write %1: a folder of that name is in the way")
                    .arg(QDir::toNativeSeparators(path));
            break;
        case Kind::Other:
            if (!last)
                return QStringLiteral("Cannot create the folder %1: a file of that name is in the way")
                    .arg(QDir::toNativeSeparators(path));
            break;
        case Kind::Missing:
            if (last)
                break;
            // One level at a time: mkdir makes a folder or fails, it never
            // follows a link that appeared at the name meanwhile.
            if (!QDir().mkdir(path) && kindOf(path) != Kind::Folder)
                return kindOf(path) == Kind::Link ? linkRefusal(path)
                                                  : QStringLiteral("Cannot create the folder %1")
                                                        .arg(QDir::toNativeSeparators(path));
            // Looked at again even after mkdir succeeded, since the next part is joined to
            // whatever stands at this name now.
            if (kindOf(path) != Kind::Folder)
                return linkRefusal(path);
            break;
        }
    }
    return std::nullopt;
}

} // namespace LocalTarget
