#pragma once

#include <QString>
#include <QVariantList>
#include <optional>

// The regions a bucket can be in, as the account editor offers them: the
// label shown, the region id and the service's public endpoint host.
struct Region
{
    QString label;
    QString region;
    QString endpoint;
};

namespace RegionTable {
// The twenty rows, in the order the drop-down shows them.
const QList<Region> &rows();
// The row of a region id; nothing for an id the table does not hold
// (stored data this editor did not write).
std::optional<qsizetype> indexOf(const QString &region);
// The public endpoint host of a region: "oss-" + the region id + ".aliyuncs.com".
QString endpointOf(const QString &region);
} // namespace RegionTable
