import QtQuick
import Kelvane

// The head of a page: its title at the left and its actions, in the order
// given, pushed together at the right end. Children become the actions.
Item {
    id: header

    property string title
    default property alias actions: actionRow.data

    implicitHeight: 56
    implicitWidth: 48 + titleText.implicitWidth + 16 + actionRow.implicitWidth

    AppText {
        id: titleText
        objectName: "pageTitle"
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.right: actionRow.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        textStyle: "titleLarge"
        font.weight: Font.Bold
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }

    Row {
        id: actionRow
        objectName: "pageActions"
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
