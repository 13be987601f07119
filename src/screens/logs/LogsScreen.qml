import QtQuick
import QtQuick.Layouts
import Kelvane

// The sync log.
Item {
    id: page
    objectName: "logsScreen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "同步日志"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
