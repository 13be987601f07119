#pragma once

#include <QByteArray>
#include <QDateTime>
#include <chrono>

// The service's time as this machine knows it: the system clock plus an
// offset learnt when the service refused a request as too far off in time.
// Requests are signed with this time. The offset is kept for the rest of the
// program's life, for every account and bucket, and starts at zero.
namespace ServerClock {

QDateTime now();
std::chrono::milliseconds offset();
// The service said its time is serverTime (at this moment): the offset
// becomes the difference to the system clock. Returns the new offset.
std::chrono::milliseconds correctTo(const QDateTime &serverTime);
// For tests, which start from a known clock.
void setOffset(std::chrono::milliseconds offset);

// The Date header's form, "Tue, 05 Mar 2024 08:09:10 GMT"; invalid when malformed.
QDateTime parseHttpDate(const QByteArray &text);

} // namespace ServerClock
