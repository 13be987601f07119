/*
 * Reads the system clock as nanoseconds, comparable with file times.
 */
#include "fileidentity.h"

#include <chrono>

qint64 wallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
