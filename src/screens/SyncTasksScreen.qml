import QtQuick
import QtQuick.Layouts
import Kelvane

// The list of sync tasks.
Item {
    id: page
    objectName: "syncTasksScreen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "同步任务"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
