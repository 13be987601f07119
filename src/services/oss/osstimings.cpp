/*
 * Keeps one program-wide set of timings, created on first use, copied out.
 */
#include "osstimings.h"

namespace {
OssTimings &current()
{
    static OssTimings timings;
    return timings;
}
} // namespace

OssTimings OssTimings::defaults()
{
    return current();
}

void OssTimings::setDefaults(const OssTimings &timings)
{
    current() = timings;
}
