#include "syncenums.h"

#include <QMetaEnum>

namespace Kelvane {
namespace {
template<typename E> QString nameOf(E v)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(v)));
}

template<typename E> std::optional<E> fromNameOf(const QString &name)
{
    const QMetaEnum me = QMetaEnum::fromType<E>();
    for (int i = 0; i < me.keyCount(); ++i)
        if (QLatin1String(me.key(i)) == name)
            return E(me.value(i));
    return std::nullopt;
}
} // namespace

QString toName(SyncDirection v) { return nameOf(v); }
QString toName(SyncStatus v) { return nameOf(v); }
QString toName(LogLevel v) { return nameOf(v); }

std::optional<SyncDirection> syncDirectionFromName(const QString &n) { return fromNameOf<SyncDirection>(n); }
std::optional<SyncStatus> syncStatusFromName(const QString &n) { return fromNameOf<SyncStatus>(n); }
std::optional<LogLevel> logLevelFromName(const QString &n) { return fromNameOf<LogLevel>(n); }
} // namespace Kelvane
