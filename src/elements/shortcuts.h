#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Key sequences the pages share, written out for Shortcut.sequences: Qt
// Quick 6.4 offers the platform's standard keys only as an enumeration the
// QML tools cannot see (StandardKey).
class Shortcuts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // What leaves an editor: every key the platform binds to Back, and Esc.
    Q_PROPERTY(QVariantList leaveEditor READ leaveEditor CONSTANT)

public:
    explicit Shortcuts(QObject *parent = nullptr);

    static QVariantList leaveEditor();
};
