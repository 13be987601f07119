import QtQuick
import QtQuick.Controls

// The window's content once everything has loaded.
Page {
    objectName: "appContent"
    Label {
        anchors.centerIn: parent
        text: "Kelvane"
        font.pixelSize: 24
        Accessible.name: text
    }
}
