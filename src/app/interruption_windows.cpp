#include "interruption.h"

#include <QMetaObject>
#include <windows.h>

namespace {
// Set once, before the event loop runs; the application object lives on.
QObject *s_context = nullptr;
std::function<void()> s_handler;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Called on a thread of its own: the handler runs on the context's.
    if (s_context)
        QMetaObject::invokeMethod(
            s_context, [] { s_handler(); }, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

void onInterruption(QObject *context, std::function<void()> handler)
{
    s_context = context;
    s_handler = std::move(handler);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
