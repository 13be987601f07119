/*
 * Holds one process-wide set of transfer sizes, which callers read and replace by copy.
 */
#include "transfertuning.h"

namespace {
TransferTuning &current()
{
    static TransferTuning tuning;
    return tuning;
}
} // namespace

TransferTuning TransferTuning::defaults()
{
    return current();
}

void TransferTuning::setDefaults(const TransferTuning &tuning)
{
    current() = tuning;
}
