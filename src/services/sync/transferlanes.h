#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <functional>

// Runs job(0) to job(count - 1), starting them in that order, with at most
// lanes of them going at once. A job records its own failures; the one
// thing it throws, SyncCancelled, ends the whole pass once the jobs already
// going have ended.
QCoro::Task<> runJobs(int lanes, qsizetype count, std::function<QCoro::Task<>(qsizetype)> job);
