import QtQuick
import Kelvane

// A small tag beside a title ("已禁用", "未设置").
Rectangle {
    id: tag

    property alias text: label.text
    property alias textColor: label.color

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: Theme.surfaceContainerHighest

    AppText {
        id: label
        anchors.centerIn: parent
        textStyle: "labelSmall"
        color: Theme.muted
    }
}
