#pragma once

#include "desktopnotifier.h"

#include <QList>
#include <QString>

// A notifier for tests of what asks for notifications: it records what it
// was asked to show, and a test emits activated() as a click would.
class RecordingNotifier : public DesktopNotifier
{
public:
    struct Shown
    {
        QString key, title, text;
    };
    void show(const QString &key, const QString &title, const QString &text) override
    {
        shown.append({key, title, text});
    }
    QList<Shown> shown;
};
