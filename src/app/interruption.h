#pragma once

#include <QObject>
#include <functional>

// A command line is stopped from its terminal (Ctrl+C), by a service
// manager or by a time limit of the script that started it. Instead of
// dying in the middle of a transfer, the program is told, on its own
// thread and event loop, so that it can stop its run cleanly: requests
// aborted, partial downloads removed, what was stored flushed. On POSIX:
// SIGINT and SIGTERM; on Windows: the console's Ctrl+C, Ctrl+Break and
// close events. Once per process; context is what handler belongs to.
void onInterruption(QObject *context, std::function<void()> handler);
