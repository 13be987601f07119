#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The words and formats the pages share: direction labels, interval texts,
// dates in the patterns the pages use. Made here once, so every page says
// the same and a test of this class checks what they show.
class Labels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Labels(QObject *parent = nullptr);

    // "上传（本地→OSS）", "下载（OSS→本地）" or "双向同步".
    Q_INVOKABLE static QString direction(int direction);
    // "仅手动" for 0 or less, else "每 " + minutes + " 分钟" (never the task
    // editor's own labels: a day reads "每 1440 分钟").
    Q_INVOKABLE static QString interval(int minutes);
    // The time in local time by a Unicode date pattern ("MM-dd HH:mm");
    // empty for no time. Views hand it whatever their row holds, undefined
    // included (a row that never ran, a delegate on its way out): a date
    // parameter would make that a type error instead of an empty text.
    Q_INVOKABLE static QString dateTime(const QVariant &time, const QString &pattern);
    // What a task whose account or bucket configuration is gone says.
    Q_INVOKABLE static QString missingConfig();
};
