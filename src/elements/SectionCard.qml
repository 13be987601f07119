import QtQuick
import QtQuick.Layouts
import Kelvane

// One section of a form: its title, then a card holding the section's
// controls one under the other (the children).
ColumnLayout {
    id: sectionCard

    property string title
    default property alias content: body.data

    spacing: 8

    AppText {
        text: sectionCard.title
        textStyle: "titleSmall"
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
    }
    Card {
        Layout.fillWidth: true
        padding: 20
        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 16
        }
    }
}
