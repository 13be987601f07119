#pragma once

#include <QString>
#include <QUuid>

// A fresh random (version 4) UUID in its 36-character lower-case form.
inline QString newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}
