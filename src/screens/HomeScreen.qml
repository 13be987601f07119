import QtQuick
import QtQuick.Layouts
import Kelvane

// The dashboard: the first page of the main shell.
Item {
    id: page
    objectName: "homeScreen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "控制台"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
