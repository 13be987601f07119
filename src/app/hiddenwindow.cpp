#include "hiddenwindow.h"

#include "heaptrim.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

HiddenWindow::HiddenWindow(QQuickWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    // Without these the render loop keeps the graphics context and the whole
    // scene graph of a hidden window, ready for a show that may come hours
    // later.
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        // After the render loop has seen the window go: it lets go of the
        // scene graph on the hide itself, and what it frees is only then
        // free for the heap to give back.
        if (!visible)
            QTimer::singleShot(0, this, &HiddenWindow::_release);
    });
}

void HiddenWindow::_release()
{
    if (!m_window || m_window->isVisible())
        return;
    m_window->releaseResources();
    // Bindings and delegates of the pages leave garbage that the engine would
    // only collect once it draws again.
    if (QQmlEngine *engine = qmlEngine(m_window))
        engine->collectGarbage();
    HeapTrim::giveBackFreeMemory();
    ++m_releases;
    Q_EMIT released();
}
