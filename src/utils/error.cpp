/*
 * Gives a KelvaneError's own QString, and any other exception's what() read as UTF-8.
 */
#include "error.h"

QString errorText(const std::exception &e)
{
    if (const auto *k = dynamic_cast<const KelvaneError *>(&e))
        return k->text();
    return QString::fromUtf8(e.what());
}
