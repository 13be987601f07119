import QtQuick
import QtQuick.Layouts
import Kelvane

// Shown instead of the program when the stored data cannot be loaded. The
// damaged data is left as it is.
Item {
    id: page
    objectName: "startupFailurePage"
    property string errorText

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 12

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "error"
            size: 48
            color: Theme.error
        }
        AppText {
            objectName: "failureTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "启动失败：无法读取已保存的数据"
            textStyle: "titleLarge"
            font.weight: Font.Bold
        }
        AppText {
            objectName: "failureError"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.errorText
            color: Theme.muted
        }
    }
}
