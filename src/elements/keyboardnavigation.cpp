#include "keyboardnavigation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace {

bool isActivationKey(const QKeyEvent *event)
{
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Controls that Space presses. An open drop-down takes Return itself, for
// the entry it highlights.
bool pressedBySpace(const QQuickItem *item)
{
    if (item->inherits("QQuickAbstractButton"))
        return true;
    if (item->inherits("QQuickComboBox")) {
        const auto *popup = item->property("popup").value<QObject *>();
        return !(popup && popup->property("visible").toBool());
    }
    return false;
}

// Moves one axis of a scrolling area so that [from, to] of its content lies
// in view, keeping within what the area can scroll.
bool scrollAxis(QQuickItem *flickable, qreal from, qreal to, bool vertical)
{
    const char *position = vertical ? "contentY" : "contentX";
    const qreal view = vertical ? flickable->height() : flickable->width();
    const qreal origin = flickable->property(vertical ? "originY" : "originX").toReal();
    const qreal extent = flickable->property(vertical ? "contentHeight" : "contentWidth").toReal();
    const qreal before = flickable->property(vertical ? "topMargin" : "leftMargin").toReal();
    const qreal after = flickable->property(vertical ? "bottomMargin" : "rightMargin").toReal();
    const qreal lowest = origin - before;
    const qreal highest = origin + extent + after - view;
    // Flickable's directions: 1 horizontal, 2 vertical, 3 both; otherwise
    // it scrolls the way its content is larger than the area.
    const int direction = flickable->property("flickableDirection").toInt();
    const int axis = vertical ? 2 : 1;
    const bool scrolls =
        (direction == 1 || direction == 2 || direction == 3) ? (direction & axis) != 0 : extent > view;
    if (!scrolls || highest <= lowest)
        return false;
    const qreal current = flickable->property(position).toReal();
    qreal target = current;
    if (to - from > view || from < current)
        target = from;
    else if (to > current + view)
        target = to - view;
    target = std::clamp(target, lowest, highest);
    if (qAbs(target - current) < 0.5)
        return false;
    flickable->setProperty(position, target);
    return true;
}

bool isItemView(const QQuickItem *item)
{
    return item->metaObject()->indexOfMethod("forceLayout()") >= 0 &&
           item->metaObject()->indexOfProperty("contentItem") >= 0;
}

// A list adds an entry it makes again (scrolled away and back) after the
// others, and Tab follows that order: put the entries back in the order they
// are seen, top to bottom, left to right.
void orderEntries(QQuickItem *view)
{
    auto *content = view->property("contentItem").value<QQuickItem *>();
    if (!content)
        return;
    QList<QQuickItem *> entries = content->childItems();
    const auto before = [](const QQuickItem *a, const QQuickItem *b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    };
    if (std::is_sorted(entries.cbegin(), entries.cend(), before))
        return;
    std::stable_sort(entries.begin(), entries.end(), before);
    for (qsizetype i = 1; i < entries.size(); ++i)
        entries[i]->stackAfter(entries[i - 1]);
}

void orderListsWithin(QQuickItem *item)
{
    if (!item->isVisible())
        return;
    if (isItemView(item))
        orderEntries(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        orderListsWithin(child);
}

} // namespace

KeyboardNavigation *KeyboardNavigation::install(QQuickWindow *window)
{
    return new KeyboardNavigation(window);
}

KeyboardNavigation::KeyboardNavigation(QQuickWindow *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    // At once, how each control got the focus: a click that opens a pop-up
    // hands the focus on before a queued call could see it.
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardNavigation::noteFocus);
    // Queued: the control's focus reason and the list's layout settle first.
    connect(window, &QQuickWindow::activeFocusItemChanged, this,
            &KeyboardNavigation::onActiveFocusItemChanged, Qt::QueuedConnection);
}

void KeyboardNavigation::noteFocus()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    QQuickItem *previous = m_current;
    m_current = focused;
    // A control disabled while it has the focus (a run button once pressed)
    // hands it to the scope around it until it is enabled again; Tab meanwhile
    // goes on from the control.
    const bool parked = previous && focused && previous != focused && !previous->isEnabled() &&
                        previous->isVisible() && focused->isAncestorOf(previous);
    m_parked = parked ? previous : nullptr;
    if (!focused)
        return;
    const QVariant reason = focused->property("focusReason");
    if (!reason.isValid())
        return;
    switch (reason.toInt()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        focused->setProperty(kByKeyboard, true);
        break;
    case Qt::MouseFocusReason:
        focused->setProperty(kByKeyboard, false);
        break;
    default:
        break;
    }
}

bool KeyboardNavigation::eventFilter(QObject *watched, QEvent *event)
{
    // The event's type first: the window's own destructor sends it events
    // (hiding it) when it is a QQuickWindow no more, and comparing with the
    // pointer casts to one.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || watched != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        // Before Tab moves the focus: it goes through the lists' entries in
        // the order they are seen.
        orderListsWithin(m_window->contentItem());
        return moveOnFromParked(key);
    }
    if (!isActivationKey(key))
        return false;
    QQuickItem *focused = m_window->activeFocusItem();
    if (!focused || !pressedBySpace(focused))
        return false;
    // The same press and release as Space, so that the control does all that
    // Space does (pressed look, click on release, check state, drop-down).
    QKeyEvent space(key->type(), Qt::Key_Space, key->modifiers() & ~Qt::KeypadModifier, QStringLiteral(" "),
                    key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(m_window, &space);
    return true;
}

bool KeyboardNavigation::moveOnFromParked(const QKeyEvent *key)
{
    QQuickItem *parked = m_parked;
    QQuickItem *focused = m_window->activeFocusItem();
    if (!parked || !focused || !focused->isAncestorOf(parked))
        return false;
    // From the scope, Qt would start the Tab order over at its first control.
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    QQuickItem *next = parked->nextItemInFocusChain(forward);
    if (!next || next == parked)
        return false;
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void KeyboardNavigation::onActiveFocusItemChanged()
{
    if (!m_window)
        return;
    QQuickItem *focused = m_window->activeFocusItem();
    if (!focused)
        return;
    const QVariant reason = focused->property("focusReason");
    if (!reason.isValid())
        return;
    switch (reason.toInt()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        reveal(focused);
        break;
    case Qt::OtherFocusReason:
        // Assistive technology that sets the focus, or the focus given back
        // to a control that was disabled for a while (a run button while
        // its run goes on).
        restoreRing(focused);
        reveal(focused);
        break;
    case Qt::PopupFocusReason:
    case Qt::ActiveWindowFocusReason:
        // Back from a closed pop-up or another window: the control is where
        // it was, and shows its ring again if the keyboard had put it there.
        restoreRing(focused);
        break;
    default:
        // A click: the control is under the pointer, and has no ring.
        break;
    }
}

void KeyboardNavigation::restoreRing(QQuickItem *item)
{
    // Qt Quick draws the ring only for the focus given by keys; given back
    // for another reason, a keyboard user would lose sight of it.
    if (item->property(kByKeyboard).toBool())
        item->setProperty("focusReason", int(Qt::TabFocusReason));
}

void KeyboardNavigation::reveal(QQuickItem *item)
{
    for (QQuickItem *area = item->parentItem(); area; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable"))
            continue;
        auto *content = area->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF around(-kMargin, -kMargin, item->width() + 2 * kMargin, item->height() + 2 * kMargin);
        const bool list = isItemView(area);
        // A list only estimates the extent of the entries it has not made;
        // once it has laid out the ones now in view, a second pass reaches
        // what the first estimate held back.
        for (int pass = 0; pass < 3; ++pass) {
            const QRectF r = item->mapRectToItem(content, around);
            const bool movedDown = scrollAxis(area, r.top(), r.bottom(), true);
            const bool movedAcross = scrollAxis(area, r.left(), r.right(), false);
            if (!(movedDown || movedAcross) || !list)
                break;
            QMetaObject::invokeMethod(area, "forceLayout");
        }
    }
}
