#pragma once

#include "models/synclog.h"
#include "models/synctask.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Plain results of the commands, as the printer gets them: nothing in them
// refers back to the holders, so an answer can be printed anywhere.
struct TaskListing
{
    SyncTask task;
    std::optional<QString> accountName;
    std::optional<QString> bucketName;
    bool canRun = true;
    bool running = false;
};

struct RunResult
{
    SyncTask task; // as it is after the run
    SyncLog log;   // the log the run added
};

// Turns a command's result into what the terminal shows: labelled text in
// the window's words, or one JSON document.
class CommandPrinter
{
public:
    explicit CommandPrinter(bool json) : m_json(json) {}

    QByteArray tasks(const QList<TaskListing> &tasks) const;
    QByteArray run(const RunResult &result) const;
    // What stdout carries when a command fails: nothing in text (the reason
    // goes to stderr), a document with the reason in JSON, so that a script
    // always gets one to read.
    QByteArray failure(const QString &reason) const;

    // "成功", "错误", "同步中" or "空闲".
    static QString statusLabel(SyncStatus status);

private:
    bool m_json;
};
