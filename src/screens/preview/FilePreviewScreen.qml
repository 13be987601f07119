import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// A task's local folder, browsed without leaving the program: the tasks on
// the left, the folder's entries on the right, each folder openable in the
// desktop's file manager. Reads the disk; changes nothing.
Item {
    id: page
    objectName: "filePreviewScreen"

    readonly property var tasks: AppRoot.syncProvider.tasks
    property string selectedTaskId

    function _selectTask(taskId, localPath) {
        selectedTaskId = taskId
        listing.selectRoot(localPath)
    }

    // The first task is chosen as soon as there is one and none is; a
    // choice made is kept, even when its task goes.
    function _selectFirstIfNone() {
        if (selectedTaskId !== "" || tasks.count === 0)
            return
        const index = tasks.index(0, 0)
        _selectTask(tasks.data(index, TaskListModel.IdRole), tasks.data(index, TaskListModel.LocalPathRole))
    }
    Connections {
        target: page.tasks
        function onCountsChanged() { page._selectFirstIfNone() }
    }
    Component.onCompleted: _selectFirstIfNone()

    // source: the row or button that asked, which the message leaves in view.
    function _open(path, source) {
        listing.openInFileManager(path).then(error => {
            if (error !== "")
                AppNavigator.showMessage(source || page, "无法打开文件夹：" + error, "error")
        })
    }

    FolderListing {
        id: listing
        objectName: "folderListing"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 24
            Layout.rightMargin: 16
            spacing: 8
            Symbol {
                name: "folder_open"
                size: 22
                color: Theme.primary
            }
            AppText {
                text: "文件预览"
                textStyle: "titleLarge"
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "openCurrentButton"
                visible: listing.currentPath !== ""
                symbol: "open_in_new"
                text: "在资源管理器中打开"
                onClicked: page._open(listing.currentPath)
            }
        }

        // No tasks: nothing to browse yet.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.tasks.count === 0
            Column {
                objectName: "previewNoTasks"
                anchors.centerIn: parent
                spacing: 8
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "folder_off"
                    size: 48
                    color: Theme.muted
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无同步任务"
                    textStyle: "bodyLarge"
                    color: Theme.muted
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "请先在「同步任务」页面创建任务"
                    textStyle: "bodySmall"
                    color: Theme.muted
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.tasks.count > 0
            spacing: 0

            // The task column.
            ColumnLayout {
                Layout.preferredWidth: 200
                Layout.minimumWidth: 200
                Layout.maximumWidth: 200
                Layout.fillHeight: true
                spacing: 4
                AppText {
                    Layout.leftMargin: 16
                    Layout.topMargin: 4
                    text: "同步任务"
                    textStyle: "labelMedium"
                    color: Theme.muted
                }
                PreviewTaskList {
                    objectName: "previewTaskList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: page.tasks
                    selectedTaskId: page.selectedTaskId
                    onTaskClicked: (taskId, localPath) => page._selectTask(taskId, localPath)
                    ScrollBar.vertical: AppScrollBar {}
                    delegate: TaskRow {
                        id: taskRow
                        width: ListView.view.width
                        selected: taskId === (taskRow.ListView.view as PreviewTaskList)?.selectedTaskId
                        onClicked: (taskRow.ListView.view as PreviewTaskList).taskClicked(taskId, localPath)
                    }
                }
            }

            Divider {
                vertical: true
                Layout.fillHeight: true
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                // The path bar.
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    Layout.leftMargin: 8
                    Layout.rightMargin: 16
                    spacing: 4
                    IconButton {
                        objectName: "upButton"
                        symbol: "arrow_upward"
                        toolTip: "返回上级"
                        enabled: listing.canGoUp
                        onClicked: listing.navigateUp()
                    }
                    AppText {
                        objectName: "currentPath"
                        Layout.fillWidth: true
                        text: listing.currentPath
                        textStyle: "bodySmall"
                        color: Theme.muted
                        elide: Text.ElideMiddle
                    }
                }
                Divider { Layout.fillWidth: true }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Spinner {
                        objectName: "listingSpinner"
                        anchors.centerIn: parent
                        visible: listing.loading
                        size: 32
                        label: "正在读取文件夹"
                    }
                    Column {
                        objectName: "listingError"
                        anchors.centerIn: parent
                        width: parent.width - 48
                        visible: !listing.loading && listing.error !== ""
                        spacing: 8
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "error_outline"
                            size: 48
                            color: Theme.red
                        }
                        AppText {
                            objectName: "listingErrorText"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: listing.error
                            wrapMode: Text.Wrap
                        }
                    }
                    AppText {
                        objectName: "emptyFolderText"
                        anchors.centerIn: parent
                        visible: !listing.loading && listing.error === "" && listing.count === 0
                                 && listing.currentPath !== ""
                        text: "此文件夹为空"
                        color: Theme.muted
                    }
                    EntryList {
                        objectName: "entryList"
                        anchors.fill: parent
                        visible: !listing.loading && listing.error === "" && listing.count > 0
                        clip: true
                        model: listing
                        ScrollBar.vertical: AppScrollBar {}
                        onEntryClicked: (path, isFolder, row) => isFolder ? listing.navigateTo(path)
                                                                          : page._open(path, row)
                        onOpenRequested: (path, row) => page._open(path, row)
                        delegate: EntryRow {
                            id: entryRow
                            width: ListView.view.width
                            onClicked: (entryRow.ListView.view as EntryList).entryClicked(path, isFolder, entryRow)
                            onOpenRequested: (entryRow.ListView.view as EntryList).openRequested(path, entryRow)
                        }
                    }
                }
            }
        }
    }
}
