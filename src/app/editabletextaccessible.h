#pragma once

#include <QAccessible>
#include <QPointer>

// Qt Quick's text fields reach the accessibility tree without the editable-text
// interface, so screen readers and UI automation can read a field but not fill it.
// This interface stands in front of the one Qt Quick makes for the field, leaves every
// question to it, and adds editing that takes the same path as text from an input
// method, so validators, length limits, undo and textEdited() behave as for typing.
// A field that hides what is typed (a password) is read as it is shown, bullets,
// never as its content.
class EditableTextAccessible : public QAccessibleInterface,
                               public QAccessibleEditableTextInterface,
                               public QAccessibleTextInterface
{
public:
    // base must already be registered in Qt's accessibility cache; its id is kept so
    // that base is released together with this interface.
    explicit EditableTextAccessible(QAccessibleInterface *base);

    bool isValid() const override;
    QObject *object() const override;
    QWindow *window() const override;
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override;
    QAccessibleInterface *focusChild() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void virtual_hook(int id, void *data) override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

protected:
    // Only Qt's accessibility cache deletes interfaces.
    ~EditableTextAccessible() override;

private:
    void edit(int start, int end, const QString &text);
    // The field hides its content: only what it shows may be told.
    bool masked() const;
    QString shownText() const;
    QAccessibleTextInterface *baseText() const;

    QPointer<QObject> m_object;
    QAccessibleInterface *m_base;
    QAccessible::Id m_baseId;
};

// Call once at start-up, after the QGuiApplication exists.
void installEditableTextAccessibility();
