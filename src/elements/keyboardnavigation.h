#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

// Keyboard use of a window's controls, as desktop users expect it and as Qt
// Quick 6.4 does not do it by itself:
// - Return and Enter press the focused button, check box, switch, chip or
//   menu entry as Space does, and open a focused drop-down as Space does;
// - a control that Tab or Backtab reaches (or assistive technology focuses)
//   is scrolled into view in every scrolling area around it, so the focus
//   never rests out of sight;
// - Tab goes through a list's entries in the order they are seen, also after
//   the list has made some of them anew;
// - a control that had the keyboard's focus shows its ring again when the
//   focus comes back to it (a pop-up closed, the window active again, the
//   control enabled again after a run);
// - Tab and Backtab go on from a control disabled while it had the focus,
//   not from the start of the window.
// Focus given by a click moves nothing and shows no ring: the control is
// under the pointer.
class KeyboardNavigation : public QObject
{
    Q_OBJECT

public:
    // Follows the window for as long as it exists; the window owns the object.
    static KeyboardNavigation *install(QQuickWindow *window);

    // Room kept between a revealed control and the edge of its scrolling
    // area, so that its focus ring shows too.
    static constexpr qreal kMargin = 8;

    // Scrolls every scrolling area around item so that item lies wholly in
    // view (its top, when it is taller than the area).
    static void reveal(QQuickItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeyboardNavigation(QQuickWindow *window);
    void noteFocus();
    void onActiveFocusItemChanged();
    bool moveOnFromParked(const QKeyEvent *key);
    static void restoreRing(QQuickItem *item);

    // Marks a control whose last focus came from the keyboard.
    static constexpr const char *kByKeyboard = "_kelvaneFocusByKeyboard";

    QPointer<QQuickWindow> m_window;
    // The control with the focus, and one disabled while it had it.
    QPointer<QQuickItem> m_current;
    QPointer<QQuickItem> m_parked;
};
