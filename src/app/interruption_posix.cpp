/*
 * Carries SIGINT and SIGTERM through a socket pair into the event loop, where the handler runs as
 * ordinary code.
 */
#include "interruption.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int s_signalPair[2] = {-1, -1};

void onSignal(int)
{
    // Only what is safe in a signal handler: one byte to the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_signalPair[0], &byte, 1);
}
} // namespace

void onInterruption(QObject *context, std::function<void()> handler)
{
    // Without the pair, both signals keep their earlier disposition.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPair) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_signalPair[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        char byte = 0;
        // Left unread, the byte would make the notifier fire again and again.
        [[maybe_unused]] const auto read = ::read(s_signalPair[1], &byte, 1);
        handler();
    });
    // Installed last, so a signal finds the pair already open and watched.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
