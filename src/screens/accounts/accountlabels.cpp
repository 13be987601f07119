/*
 * Builds the display texts for an access key and for a bucket with its region, from the arguments
 * alone.
 */
#include "accountlabels.h"

AccountLabels::AccountLabels(QObject *parent) : QObject(parent) {}

QString AccountLabels::maskKey(const QString &key)
{
    // Four characters from each end would give away a key this short in full.
    if (key.size() <= 8)
        return QStringLiteral("****");
    return key.left(4) + QStringLiteral("****") + key.right(4);
}

QString AccountLabels::bucketChip(const QString &bucketName, const QString &region)
{
    return bucketName + QStringLiteral(" (") + region + QLatin1Char(')');
}
