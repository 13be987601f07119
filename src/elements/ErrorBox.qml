import QtQuick
import QtQuick.Layouts
import Kelvane

// A task's last error: red text on a light red box, cut with an ellipsis
// after maximumLineCount lines.
Rectangle {
    id: box

    property alias text: message.text
    property alias maximumLineCount: message.maximumLineCount

    radius: 6
    color: Theme.withAlpha(Theme.red, 0.08)
    implicitHeight: row.implicitHeight + 16
    implicitWidth: row.implicitWidth + 16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: "error"
            size: 14
            color: Theme.red
        }
        AppText {
            id: message
            objectName: "errorText"
            Layout.fillWidth: true
            textStyle: "bodySmall"
            color: Theme.red
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
}
