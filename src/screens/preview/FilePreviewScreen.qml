import QtQuick
import QtQuick.Layouts
import Kelvane

// The local files of a task's folder.
Item {
    id: page
    objectName: "filePreviewScreen"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "文件预览"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
