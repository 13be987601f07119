#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;

// A tray program spends most of its life with its window hidden, and what
// the window holds only to be drawn (the scene graph with its textures and
// glyph caches, the renderer's buffers) is then dead weight. While the
// window is hidden this gives it back and trims the heap; showing the window
// makes it again from the items, which stay as they were: the page shown, an
// open editor with what was typed, every scroll position.
class HiddenWindow : public QObject
{
    Q_OBJECT

public:
    explicit HiddenWindow(QQuickWindow *window, QObject *parent = nullptr);

    // How often the window has let go since it was made (tests, benchmarks).
    int releases() const { return m_releases; }

Q_SIGNALS:
    // What drawing held is given back, and the heap trimmed.
    void released();

private:
    void _release();

    QPointer<QQuickWindow> m_window;
    int m_releases = 0;
};
