import QtQuick
import QtQuick.Layouts
import Kelvane

// The task editor, over the whole window: a new task when taskId is
// empty, else the task with that id. It closes itself.
Rectangle {
    id: page
    objectName: "syncTaskEditScreen"

    property string taskId

    color: Theme.windowBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: page.taskId === "" ? "新建同步任务" : "编辑同步任务"
            TextButton {
                objectName: "cancelButton"
                text: "取消"
                onClicked: AppNavigator.close(page)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
