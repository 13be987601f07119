import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown instead of the program when the stored data cannot be loaded.
Page {
    id: page
    objectName: "startupFailurePage"
    property string errorText

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 12

        Label {
            objectName: "failureTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "启动失败：无法读取已保存的数据"
            font.pixelSize: 20
            font.bold: true
            Accessible.name: text
        }
        Label {
            objectName: "failureError"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.errorText
            textFormat: Text.PlainText
            Accessible.name: text
        }
    }
}
