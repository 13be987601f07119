/*
 * Gives the main window its flags, size, place and title, then brings it forward or leaves it in
 * the background. Both ways in run apply first, which undoes earlier states and placement, so they
 * suit start-up; bringToFront alone serves a window already set up. The window must not be null.
 */
#include "windowoptions.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace WindowOptions {

namespace {
void apply(QWindow *window)
{
    // Normal title bar with its buttons: drop any frameless or tool hints.
    window->setFlags((window->flags() & ~(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)) | Qt::Window |
                     Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint);
    // Full-screen, maximised and minimised states all come back to normal.
    window->setWindowStates(Qt::WindowNoState);
    window->resize(kSize);

    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        window->setScreen(screen);
        const QRect area = screen->availableGeometry();
        // Centres within the area free of task bars: with 1920 x 1040 at the origin, the centre
        // (959, 519) less (640, 360) gives (319, 159).
        window->setPosition(area.center() - QPoint(kSize.width() / 2, kSize.height() / 2));
    }
    window->setMinimumSize(kMinimumSize);
    window->setTitle(QString::fromLatin1(kTitle));
}
} // namespace

void applyAndShow(QWindow *window)
{
    apply(window);
    bringToFront(window);
}

void applyInBackground(QWindow *window, bool trayAvailable)
{
    apply(window);
    if (!trayAvailable)
        window->showMinimized();
}

void bringToFront(QWindow *window)
{
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    // Showing comes first: a hidden window cannot be raised or focused.
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace WindowOptions
