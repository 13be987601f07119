#pragma once

#include "models/synctask.h"
#include "services/sync/excludepatterns.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// The task editor's form as typed, which is also what it leaves behind as a
// draft when the user looks at another page. The sync holder keeps a draft
// as a map; its keys are written here and nowhere else.
struct TaskDraft
{
    QString name;
    QString localPath;
    QString remotePath;
    std::optional<QString> accountId;
    std::optional<QString> bucketConfigId;
    SyncDirection direction = SyncDirection::Upload;
    int intervalMinutes = 30;
    bool isEnabled = true;
    // One pattern a line, as typed. A new task starts with the default list,
    // there to be read and changed.
    QString excludePatterns = ExcludePatterns::defaults().join(QLatin1Char('\n'));

    static TaskDraft of(const SyncTask &task);
    static TaskDraft fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
};
