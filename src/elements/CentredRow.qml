import QtQuick

// The content of a control: a row of parts, sized by them, centred in the
// room the control gives it (or at its left edge). Its own file keeps the
// row's id out of the control's content item, which Qt Quick sets up only
// when first needed as long as nothing in it has an id.
Item {
    id: content

    default property alias parts: row.data
    property alias spacing: row.spacing
    property bool centred: true

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.horizontalCenter: content.centred ? content.horizontalCenter : undefined
        anchors.verticalCenter: content.verticalCenter
    }
}
