/*
 * Words a progress value by its phase alone; just the two transfer phases add the path, and the
 * counts stay out.
 */
#include "services/sync/syncprogress.h"

QString SyncProgress::text() const
{
    switch (phase) {
    case Phase::Scanning:
        return QStringLiteral("正在获取本地文件列表...");
    case Phase::Listing:
        return QStringLiteral("正在获取 OSS 文件列表...");
    case Phase::Uploading:
        return QStringLiteral("上传: ") + path;
    case Phase::Downloading:
        return QStringLiteral("下载: ") + path;
    }
    return {};
}
