/*
 * Lists the platform's Back keys and then Escape as portable texts, which read the same in every
 * language.
 */
#include "shortcuts.h"

#include <QKeySequence>

Shortcuts::Shortcuts(QObject *parent) : QObject(parent) {}

QVariantList Shortcuts::leaveEditor()
{
    QVariantList out;
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::Back))
        out << keys.toString(QKeySequence::PortableText);
    out << QStringLiteral("Escape");
    return out;
}
