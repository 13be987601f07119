/*
 * Emits cancelled() only once, because exchange() tells the first cancel() from later ones.
 */
#include "utils/cancellation.h"

Cancellation::Cancellation(QObject *parent)
    : QObject(parent), m_flag(std::make_shared<std::atomic_bool>(false))
{
}

void Cancellation::cancel()
{
    if (m_flag->exchange(true))
        return;
    Q_EMIT cancelled();
}
