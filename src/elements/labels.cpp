/*
 * Turns the raw values a view holds into the text it shows. The functions keep no state here, so
 * they can be called in any order.
 */
#include "labels.h"

#include "providers/syncprovider.h"

#include "models/syncenums.h"

#include <QLocale>

Labels::Labels(QObject *parent) : QObject(parent) {}

QString Labels::direction(int direction)
{
    switch (SyncDirection(direction)) {
    case SyncDirection::Upload:
        return QStringLiteral("上传（本地→OSS）");
    case SyncDirection::Download:
        return QStringLiteral("下载（OSS→本地）");
    case SyncDirection::Bidirectional:
        return QStringLiteral("双向同步");
    }
    // Reached by a number that names no direction, such as 3: the label is then empty.
    return {};
}

QString Labels::interval(int minutes)
{
    if (minutes <= 0)
        return QStringLiteral("仅手动");
    return QStringLiteral("每 %1 分钟").arg(minutes);
}

QString Labels::dateTime(const QVariant &value, const QString &pattern)
{
    const QDateTime time = value.toDateTime();
    if (!time.isValid())
        return {};
    // Digits and separators only: the C locale keeps them as the pattern says.
    return QLocale::c().toString(time.toLocalTime(), pattern);
}

QString Labels::missingConfig()
{
    return SyncProvider::missingConfigText();
}
