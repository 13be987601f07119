#pragma once

#include "ossfailure.h"

#include <QString>
#include <exception>

// What a user can do about a failed request, in one short hint a failure:
// the one table of them, shared by the connection test and the sync log.
namespace FailureHints {

// Empty when the failure says nothing a user can act on.
QString hintFor(const OssFailure &failure);

// A failure as one line of the sync log: its text, then the hint, whether it
// was tried again and the network stack's own words, each in parentheses.
// Any other error: its text.
QString logText(const std::exception &error);

// A failure as the connection test shows it: "HTTP 403 SignatureDoesNotMatch"
// (or the transport's words), and the hint on the next line.
QString connectionText(const OssFailure &failure);

} // namespace FailureHints
