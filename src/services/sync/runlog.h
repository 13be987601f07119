#pragma once

#include "models/synclog.h"
#include "models/synctask.h"
#include "services/sync/syncrun.h"

#include <QString>
#include <QStringList>

// The run's message: the summary line, then at most
// SyncEngine::kMaxListedErrors error lines and one line telling how many
// more there were, then the notes (settled conflicts), cut the same way.
// failure: what stopped the run as a whole ("同步失败: ..."); when nothing
// was uploaded or downloaded it takes the summary's place, else it is the
// last error.
QString runMessage(int uploaded, int downloaded, int skipped, QStringList errors, const QStringList &notes,
                   const QString &failure);

// The log of one run of task, begun at startedAt and elapsedNs long, from
// what its passes summed up and what stopped it as a whole (failure).
SyncLog runLog(const SyncTask &task, const LocalDateTime &startedAt, qint64 elapsedNs, const RunTally &tally,
               const QString &failure);
