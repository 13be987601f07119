/*
 * Supplies the fixed region list, built once on first use with each endpoint derived from the
 * region id, so only labels and ids are written by hand.
 */
#include "regiontable.h"

namespace RegionTable {

QString endpointOf(const QString &region)
{
    return QStringLiteral("oss-") + region + QStringLiteral(".aliyuncs.com");
}

const QList<Region> &rows()
{
    // The lambda runs on the first call alone, even if threads meet here, and the list outlives
    // its callers' references.
    static const QList<Region> table = [] {
        const std::pair<const char *, const char *> rows[] = {
            {"华东1（杭州）", "cn-hangzhou"},
            {"华东2（上海）", "cn-shanghai"},
            {"华北1（青岛）", "cn-qingdao"},
            {"华北2（北京）", "cn-beijing"},
            {"华北3（张家口）", "cn-zhangjiakou"},
            {"华北5（呼和浩特）", "cn-huhehaote"},
            {"华北6（乌兰察布）", "cn-wulanchabu"},
            {"华南1（深圳）", "cn-shenzhen"},
            {"华南2（河源）", "cn-heyuan"},
            {"华南3（广州）", "cn-guangzhou"},
            {"西南1（成都）", "cn-chengdu"},
            {"中国香港", "cn-hongkong"},
            {"亚太东南1（新加坡）", "ap-southeast-1"},
            {"亚太东南2（悉尼）", "ap-southeast-2"},
            {"亚太东南3（吉隆坡）", "ap-southeast-3"},
            {"亚太东南5（雅加达）", "ap-southeast-5"},
            {"亚太东北1（日本）", "ap-northeast-1"},
            {"美国西部1（硅谷）", "us-west-1"},
            {"美国东部1（弗吉尼亚）", "us-east-1"},
            {"欧洲中部1（法兰克福）", "eu-central-1"},
        };
        QList<Region> out;
        // The labels hold Chinese text and need UTF-8 decoding, while the ids are plain ASCII. The
        // id "cn-hangzhou" also yields the endpoint "oss-cn-hangzhou.aliyuncs.com".
        for (const auto &[label, region] : rows)
            out.append({QString::fromUtf8(label), QString::fromLatin1(region),
                        endpointOf(QString::fromLatin1(region))});
        return out;
    }();
    return table;
}

std::optional<qsizetype> indexOf(const QString &region)
{
    // The match is exact and case-sensitive: "cn-shanghai" gives 1, "CN-Shanghai" gives nothing.
    const QList<Region> &table = rows();
    for (qsizetype i = 0; i < table.size(); ++i)
        if (table.at(i).region == region)
            return i;
    return std::nullopt;
}

} // namespace RegionTable
