/*
 * Turns one progress step into a line of text; only the two transfer phases append the path.
 */
#include "syncprogress.h"

QString SyncProgress::text() const
{
    switch (phase) {
    case Phase::scanning:
        return QStringLiteral("正在获取本地文件列表...");
    case Phase::listing:
        return QStringLiteral("正在获取 OSS 文件列表...");
    case Phase::uploading:
        return QStringLiteral("上传: ") + path;
    case Phase::downloading:
        return QStringLiteral("下载: ") + path;
    }
    return {};
}
