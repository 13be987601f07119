#pragma once

#include "services/sync/syncrun.h"

#include <QCoro/QCoroTask>

// What a two-way run does with each path, from the local file map, the
// remote object map and the baseline. Keys that the download pass refuses
// (refused are those it names as colliding) are never settled by a
// transfer over the other side's version.
TwoWayPlan planTwoWay(const LocalFileMap &localFiles, const QHash<QString, FileIdentity> &identities,
                      const RemoteObjectMap &remoteObjects, const QHash<QString, BaselineEntry> &baseline,
                      const QSet<QString> &refused, const ObjectIdentity &identity);

// The run's two-way plan from its maps and its baseline, made off the
// calling thread before either pass.
QCoro::Task<> planTwoWayRun(SyncRun &run);
