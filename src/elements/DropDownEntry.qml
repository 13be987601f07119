import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// One entry of an AppComboBox's open list: made by the drop-down's own
// delegate model, so that hovering it highlights it and clicking it
// chooses it, as the drop-down's keys do.
ItemDelegate {
    id: entry

    required property int index
    // The row: model[textRole] of a list model, model.modelData of an array.
    required property var model

    readonly property DropDownList list: ListView.view as DropDownList
    readonly property ComboBox control: list ? list.comboBox : null

    // Hovering highlights an entry once the pointer has moved over the list.
    hoverEnabled: list ? list.pointerMoved : true
    width: list ? list.width : implicitWidth
    implicitHeight: list ? list.rowHeight : 40
    highlighted: control !== null && control.highlightedIndex === index
    text: !control ? "" : !control.textRole ? model.modelData
        : Array.isArray(control.model) ? model.modelData[control.textRole] : model[control.textRole]

    contentItem: AppText {
        text: entry.text
        textStyle: "bodyLarge"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: 4
        color: entry.highlighted ? Theme.withAlpha(Theme.textOnSurface, 0.08) : "transparent"
    }
    // Keys move the highlight while the drop-down keeps the focus.
    FocusRing {
        shown: entry.highlighted && entry.control !== null && entry.control.visualFocus
        outset: -2
        controlRadius: 4
    }
    // An entry cut short shows itself whole under the pointer.
    ToolTip.visible: hovered && (contentItem as Text).truncated
    ToolTip.text: text
    ToolTip.delay: 500
    Accessible.name: text
    // The drop-down chooses the entry whose clicked() it hears.
    Accessible.onPressAction: clicked()
}
