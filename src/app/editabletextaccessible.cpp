#include "editabletextaccessible.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QScopedValueRollback>

#include <utility>

Q_LOGGING_CATEGORY(lcAccessibility, "kelvane.accessibility", QtInfoMsg)

namespace {

// Set while Qt is asked for the interface Qt Quick makes on its own, so that our
// factory stays out of that nested lookup.
bool s_askingForBase = false;

QAccessibleInterface *editableTextFactory(const QString &className, QObject *object)
{
    // Qt offers an object to every factory once per class in its hierarchy, most
    // derived first, and Qt Quick answers only at QQuickItem. Answering at
    // QQuickTextInput puts us in front of it for TextInput, TextField and their
    // subclasses, whatever order the factories were installed in; at
    // QQuickTextEdit, for the fields of several lines (TextEdit, TextArea).
    if (s_askingForBase ||
        (className != QLatin1String("QQuickTextInput") && className != QLatin1String("QQuickTextEdit")))
        return nullptr;

    QAccessibleInterface *base = nullptr;
    {
        const QScopedValueRollback guard(s_askingForBase, true);
        base = QAccessible::queryAccessibleInterface(object);
    }
    // Qt Quick declines items that are not accessible, and so do we.
    return base ? new EditableTextAccessible(base) : nullptr;
}

} // namespace

void installEditableTextAccessibility()
{
    QAccessible::installFactory(editableTextFactory);
}

EditableTextAccessible::EditableTextAccessible(QAccessibleInterface *base)
    : m_object(base->object()), m_base(base), m_baseId(QAccessible::uniqueId(base))
{
    qCDebug(lcAccessibility) << "editable text for" << base->object() << "in front of interface" << m_baseId;
}

EditableTextAccessible::~EditableTextAccessible()
{
    // Qt's cache keeps both interfaces under the same object and, when the object dies,
    // deletes both by itself in either order. When this interface is dropped while the
    // object lives on, the cache forgets the object altogether and nobody else would ever
    // delete base; the id lookup makes sure base is still the cache's to delete.
    if (m_object && QAccessible::accessibleInterface(m_baseId) == m_base)
        QAccessible::deleteAccessibleInterface(m_baseId);
}

// Tearing down its cache at exit, Qt may delete base first and still ask this interface
// for its object, and for its validity before describing it; neither may touch base then.
bool EditableTextAccessible::isValid() const
{
    return QAccessible::accessibleInterface(m_baseId) == m_base && m_base->isValid();
}

QObject *EditableTextAccessible::object() const
{
    return m_object;
}

QWindow *EditableTextAccessible::window() const
{
    return m_base->window();
}

QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
EditableTextAccessible::relations(QAccessible::Relation match) const
{
    return m_base->relations(match);
}

QAccessibleInterface *EditableTextAccessible::focusChild() const
{
    return m_base->focusChild();
}

QAccessibleInterface *EditableTextAccessible::childAt(int x, int y) const
{
    return m_base->childAt(x, y);
}

QAccessibleInterface *EditableTextAccessible::parent() const
{
    return m_base->parent();
}

QAccessibleInterface *EditableTextAccessible::child(int index) const
{
    return m_base->child(index);
}

int EditableTextAccessible::childCount() const
{
    return m_base->childCount();
}

int EditableTextAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return m_base->indexOfChild(child);
}

QString EditableTextAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value && masked())
        return shownText();
    const QString text = m_base->text(t);
    if (t != QAccessible::Name || !text.isEmpty() || !m_object)
        return text;
    // Qt Quick 6.4 withholds the name of a field in password mode along with
    // its content, leaving it nameless. Its label, shown beside it for all
    // to see, is no secret.
    return m_object->property("label").toString();
}

void EditableTextAccessible::setText(QAccessible::Text t, const QString &text)
{
    m_base->setText(t, text);
}

QRect EditableTextAccessible::rect() const
{
    return m_base->rect();
}

QAccessible::Role EditableTextAccessible::role() const
{
    return m_base->role();
}

QAccessible::State EditableTextAccessible::state() const
{
    QAccessible::State state = m_base->state();
    // Tells assistive technologies up front which fields will refuse editing.
    const bool readOnly = object() && object()->property("readOnly").toBool();
    state.readOnly = readOnly;
    state.editable = !readOnly;
    return state;
}

QColor EditableTextAccessible::foregroundColor() const
{
    return m_base->foregroundColor();
}

QColor EditableTextAccessible::backgroundColor() const
{
    return m_base->backgroundColor();
}

void EditableTextAccessible::virtual_hook(int id, void *data)
{
    m_base->virtual_hook(id, data);
}

void *EditableTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The text is read through us, so that a password field answers with
    // what it shows.
    if (type == QAccessible::TextInterface)
        return baseText() ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    // Should Qt Quick ever edit the field itself, its own support wins.
    if (void *own = m_base->interface_cast(type))
        return own;
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return nullptr;
}

void EditableTextAccessible::deleteText(int startOffset, int endOffset)
{
    edit(startOffset, endOffset, QString());
}

void EditableTextAccessible::insertText(int offset, const QString &text)
{
    edit(offset, offset, text);
}

void EditableTextAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    edit(startOffset, endOffset, text);
}

void EditableTextAccessible::edit(int start, int end, const QString &text)
{
    // A user cannot type into a disabled field either.
    auto *item = qobject_cast<QQuickItem *>(object());
    if (!item || !item->isEnabled() || item->property("readOnly").toBool())
        return;

    // Assistive technologies use a negative offset for the end of the text.
    const int length = item->property("length").toInt();
    if (start < 0 || start > length)
        start = length;
    if (end < 0 || end > length)
        end = length;
    if (start > end)
        std::swap(start, end);
    if (start == end && text.isEmpty())
        return;

    // An input method commit replaces text relative to the caret and would also remove
    // any selection, so the caret goes to the start of the range first, as a user would
    // click there before typing. The commit itself runs the field's own input path, so
    // the change is validated, undoable and reported through textEdited().
    const bool caretShown = item->property("cursorVisible").toBool();
    item->setProperty("cursorPosition", start);
    QInputMethodEvent event;
    event.setCommitString(text, 0, end - start);
    QCoreApplication::sendEvent(item, &event);
    // A commit shows the caret, which in a field without focus would blink where nobody types.
    item->setProperty("cursorVisible", caretShown);
}

bool EditableTextAccessible::masked() const
{
    // TextInput.Normal is 0; NoEcho, Password and PasswordEchoOnEdit hide.
    return m_object && m_object->property("echoMode").toInt() != 0;
}

QString EditableTextAccessible::shownText() const
{
    return m_object ? m_object->property("displayText").toString() : QString();
}

QAccessibleTextInterface *EditableTextAccessible::baseText() const
{
    return static_cast<QAccessibleTextInterface *>(m_base->interface_cast(QAccessible::TextInterface));
}

void EditableTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    baseText()->selection(selectionIndex, startOffset, endOffset);
}

int EditableTextAccessible::selectionCount() const
{
    return baseText()->selectionCount();
}

void EditableTextAccessible::addSelection(int startOffset, int endOffset)
{
    baseText()->addSelection(startOffset, endOffset);
}

void EditableTextAccessible::removeSelection(int selectionIndex)
{
    baseText()->removeSelection(selectionIndex);
}

void EditableTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    baseText()->setSelection(selectionIndex, startOffset, endOffset);
}

int EditableTextAccessible::cursorPosition() const
{
    return baseText()->cursorPosition();
}

void EditableTextAccessible::setCursorPosition(int position)
{
    baseText()->setCursorPosition(position);
}

QString EditableTextAccessible::text(int startOffset, int endOffset) const
{
    if (masked())
        return shownText().mid(startOffset, endOffset - startOffset);
    return baseText()->text(startOffset, endOffset);
}

// The masked text is read by the interface's own rules over the bullets.
QString EditableTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int *startOffset, int *endOffset) const
{
    if (masked())
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    return baseText()->textBeforeOffset(offset, boundaryType, startOffset, endOffset);
}

QString EditableTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int *startOffset, int *endOffset) const
{
    if (masked())
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    return baseText()->textAfterOffset(offset, boundaryType, startOffset, endOffset);
}

QString EditableTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    if (masked())
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    return baseText()->textAtOffset(offset, boundaryType, startOffset, endOffset);
}

int EditableTextAccessible::characterCount() const
{
    return masked() ? int(shownText().size()) : baseText()->characterCount();
}

QRect EditableTextAccessible::characterRect(int offset) const
{
    return baseText()->characterRect(offset);
}

int EditableTextAccessible::offsetAtPoint(const QPoint &point) const
{
    return baseText()->offsetAtPoint(point);
}

void EditableTextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    baseText()->scrollToSubstring(startIndex, endIndex);
}

QString EditableTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    return baseText()->attributes(offset, startOffset, endOffset);
}
