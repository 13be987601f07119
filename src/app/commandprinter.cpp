/*
 * Turns the results the runner gathers into UTF-8 bytes for a terminal or a script. The m_json
 * flag, fixed at construction, splits the public formatting methods: the JSON side builds a
 * QJsonObject and serializes it through document(), while the text side appends aligned lines from
 * row() to a QString and encodes it once at the end. Nothing here prints or looks anything up, so
 * names, running state and readiness must already be filled in by the caller.
 */
#include "commandprinter.h"

#include "labels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kTimePattern = QStringLiteral("yyyy-MM-dd HH:mm");
constexpr int kLabelColumns = 10;

// QJsonObject keeps its keys sorted, so the order in which the callers list their entries does not
// reach the output.
QByteArray document(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// An absent value becomes an explicit null, so the key stays in the object; a present but empty
// text stays a string.
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Columns a terminal gives the text: two for each wide (East Asian) character.
int columnsOf(const QString &text)
{
    int columns = 0;
    // Everything from U+1100 up counts as wide, so "OSS 路径" gives 3 + 1 + 2 * 2 = 8.
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 && !c.isLowSurrogate() ? 2 : 1;
    return columns;
}

// Pads by displayed width rather than by character count, so values line up under mixed Latin and
// Chinese labels: "id" takes 2 columns and gets 8 spaces, "本地路径" takes 8 and gets 2. A label of 10
// columns or more still gets one space.
QString row(const QString &label, const QString &value)
{
    return QStringLiteral("  ") + label +
           QString(qMax(1, kLabelColumns - columnsOf(label)), QLatin1Char(' ')) + value + QLatin1Char('\n');
}

// The stored status and the live running flag are separate keys here, whereas the text form folds
// them into one row.
QJsonObject taskJson(const TaskListing &listing)
{
    const SyncTask &t = listing.task;
    return {{QStringLiteral("id"), t.id},
            {QStringLiteral("name"), t.name},
            {QStringLiteral("syncDirection"), Kelvane::toName(t.syncDirection)},
            {QStringLiteral("localPath"), t.localPath},
            {QStringLiteral("accountId"), t.accountId},
            {QStringLiteral("accountName"), orNull(listing.accountName)},
            {QStringLiteral("bucketConfigId"), t.bucketConfigId},
            {QStringLiteral("bucketName"), orNull(listing.bucketName)},
            {QStringLiteral("remotePath"), t.remotePath},
            {QStringLiteral("isEnabled"), t.isEnabled},
            {QStringLiteral("intervalMinutes"), t.intervalMinutes},
            {QStringLiteral("lastSyncAt"),
             t.lastSyncAt ? QJsonValue(t.lastSyncAt->toIsoText()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("status"), Kelvane::toName(t.status)},
            {QStringLiteral("lastError"), orNull(t.lastError)},
            {QStringLiteral("running"), listing.running},
            {QStringLiteral("canRun"), listing.canRun}};
}
} // namespace

QString CommandPrinter::statusLabel(SyncStatus status)
{
    switch (status) {
    case SyncStatus::Idle:
        return QStringLiteral("空闲");
    case SyncStatus::Syncing:
        return QStringLiteral("同步中");
    case SyncStatus::Error:
        return QStringLiteral("错误");
    case SyncStatus::Success:
        return QStringLiteral("成功");
    }
    // Reached only by a value outside the four enumerators. Leaving out a default case lets the
    // compiler warn when a new status is not handled above.
    return {};
}

QByteArray CommandPrinter::tasks(const QList<TaskListing> &tasks) const
{
    if (m_json) {
        QJsonArray list;
        // With no tasks this still yields a document with an empty "tasks" array, not the sentence
        // the text form prints.
        for (const TaskListing &listing : tasks)
            list.append(taskJson(listing));
        return document({{QStringLiteral("tasks"), list}});
    }
    if (tasks.isEmpty())
        return QStringLiteral("暂无同步任务\n").toUtf8();
    QString text;
    for (const TaskListing &listing : tasks) {
        const SyncTask &t = listing.task;
        // Puts a blank line between tasks, but none before the first.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += t.name + QLatin1Char('\n');
        text += row(QStringLiteral("id"), t.id);
        text += row(QStringLiteral("账户"), listing.accountName.value_or(QStringLiteral("未知账户")));
        text += row(QStringLiteral("存储桶"), listing.bucketName.value_or(QStringLiteral("未知存储桶")));
        text += row(QStringLiteral("本地路径"), t.localPath);
        text +=
            row(QStringLiteral("OSS 路径"), t.remotePath.isEmpty() ? QStringLiteral("根目录") : t.remotePath);
        text += row(QStringLiteral("同步方向"), Labels::direction(int(t.syncDirection)));
        text += row(QStringLiteral("同步间隔"), Labels::interval(t.intervalMinutes));
        text += row(QStringLiteral("启用"), t.isEnabled ? QStringLiteral("是") : QStringLiteral("否"));
        // A run in progress wins over the stored status.
        text += row(QStringLiteral("状态"),
                    listing.running ? statusLabel(SyncStatus::Syncing) : statusLabel(t.status));
        if (t.lastSyncAt)
            text += row(QStringLiteral("上次同步"), t.lastSyncAt->format(kTimePattern));
        // An error text left over from an earlier run is hidden once the status is no longer
        // Error; the JSON form carries it regardless. Only the first line is kept, so "a\nb"
        // prints as "a" and the columns stay intact.
        if (t.status == SyncStatus::Error && t.lastError)
            text += row(QStringLiteral("上次错误"), t.lastError->section(QLatin1Char('\n'), 0, 0));
        if (!listing.canRun)
            text += row(QStringLiteral("无法运行"), Labels::missingConfig());
    }
    return text.toUtf8();
}

QByteArray CommandPrinter::run(const RunResult &result) const
{
    if (m_json) {
        return document({{QStringLiteral("task"),
                          QJsonObject{{QStringLiteral("id"), result.task.id},
                                      {QStringLiteral("name"), result.task.name},
                                      {QStringLiteral("status"), Kelvane::toName(result.task.status)}}},
                         {QStringLiteral("log"), result.log.toJson().toObject()}});
    }
    return (result.task.name + QStringLiteral(": ") + result.log.message + QLatin1Char('\n')).toUtf8();
}

QByteArray CommandPrinter::failure(const QString &reason) const
{
    if (!m_json)
        return {};
    return document({{QStringLiteral("error"), reason}});
}
