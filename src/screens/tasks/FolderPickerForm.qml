import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// What the folder picker shows: the path field, the places on the left, the
// sub-folders of the folder shown and the folder that would be chosen.
ColumnLayout {
    id: form

    required property FolderBrowser browser

    function clearError() {
        pathField.errorText = ""
    }
    function goToTyped() {
        pathField.errorText = form.browser.goTo(pathField.text)
        if (pathField.errorText === "")
            folderList.forceActiveFocus()
    }
    // Goes to a path typed but not yet gone to, which is what the user
    // means; false when it cannot be gone to.
    function settle() {
        if (pathField.text.trim() !== form.browser.currentPath) {
            pathField.errorText = form.browser.goTo(pathField.text)
            if (pathField.errorText !== "")
                return false
        }
        return true
    }

    spacing: 12

    Connections {
        target: form.browser
        function onCurrentPathChanged() {
            pathField.text = form.browser.currentPath
            pathField.errorText = ""
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        IconButton {
            objectName: "pickerUpButton"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            symbol: "arrow_upward"
            toolTip: "返回上级"
            enabled: form.browser.canGoUp
            onClicked: form.browser.goUp()
        }
        AppTextField {
            id: pathField
            objectName: "pickerPathField"
            Layout.fillWidth: true
            label: "文件夹路径"
            hint: "输入路径后按回车前往"
            leadingSymbol: "folder"
            backdrop: Theme.surfaceContainerHigh
            onAccepted: form.goToTyped()
            onTextEdited: errorText = ""
        }
        OutlinedButton {
            objectName: "pickerGoButton"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            text: "前往"
            onClicked: form.goToTyped()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 12

        // Places to start from.
        PlaceList {
            objectName: "pickerPlaces"
            Layout.preferredWidth: 150
            Layout.fillHeight: true
            clip: true
            model: form.browser.places
            currentPath: form.browser.currentPath
            onPlaceClicked: path => form.browser.open(path)
            ScrollBar.vertical: AppScrollBar {}
            delegate: ItemDelegate {
                id: placeRow
                required property var modelData
                objectName: "pickerPlace"
                width: ListView.view.width
                implicitHeight: 40
                leftPadding: 12
                text: modelData.name
                readonly property bool current: (placeRow.ListView.view as PlaceList)?.currentPath === modelData.path
                contentItem: RowLayout {
                    spacing: 10
                    Symbol {
                        name: placeRow.modelData.symbol
                        size: 18
                        color: placeRow.current ? Theme.primary : Theme.muted
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: placeRow.text
                        textStyle: "bodyMedium"
                        color: placeRow.current ? Theme.primary : Theme.textOnSurface
                        font.weight: placeRow.current ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    radius: 20
                    color: placeRow.current ? Theme.withAlpha(Theme.primary, 0.12)
                                            : Theme.withAlpha(Theme.textOnSurface,
                                                              placeRow.pressed ? 0.08 : placeRow.hovered ? 0.04 : 0)
                }
                onClicked: (placeRow.ListView.view as PlaceList).placeClicked(modelData.path)
                Accessible.name: text
                Accessible.description: modelData.path
                Accessible.onPressAction: clicked()
            }
        }

        // The sub-folders of the folder shown.
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: Theme.cardFill
            border.width: 1
            border.color: Theme.outlineVariant

            Spinner {
                objectName: "pickerSpinner"
                anchors.centerIn: parent
                visible: form.browser.loading
                size: 28
                label: "正在读取文件夹"
            }
            AppText {
                objectName: "pickerEmptyText"
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: !form.browser.loading && form.browser.count === 0
                text: form.browser.listError !== "" ? form.browser.listError : "此文件夹中没有子文件夹"
                color: form.browser.listError !== "" ? Theme.error : Theme.muted
            }
            SubfolderList {
                id: folderList
                objectName: "pickerFolderList"
                anchors.fill: parent
                anchors.margins: 1
                visible: !form.browser.loading && form.browser.count > 0
                clip: true
                keyNavigationEnabled: true
                model: form.browser
                onFolderClicked: path => form.browser.open(path)
                ScrollBar.vertical: AppScrollBar {}
                delegate: ItemDelegate {
                    id: folderRow
                    required property string name
                    required property string path
                    required property int index
                    objectName: "pickerFolderRow"
                    width: ListView.view.width
                    implicitHeight: 40
                    leftPadding: 16
                    rightPadding: 12
                    text: name
                    highlighted: ListView.view.activeFocus && ListView.view.currentIndex === index
                    contentItem: RowLayout {
                        spacing: 12
                        Symbol {
                            name: "folder"
                            size: 20
                            color: Theme.orange
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: folderRow.name
                            textStyle: "bodyMedium"
                            elide: Text.ElideMiddle
                            Accessible.ignored: true
                        }
                        Symbol {
                            name: "chevron_right"
                            size: 18
                            color: Theme.muted
                        }
                    }
                    background: Rectangle {
                        color: Theme.withAlpha(Theme.textOnSurface, folderRow.pressed ? 0.08
                                               : folderRow.hovered || folderRow.highlighted ? 0.05 : 0)
                    }
                    onClicked: (folderRow.ListView.view as SubfolderList).folderClicked(path)
                    Accessible.name: name
                    Accessible.onPressAction: clicked()
                }
                Keys.onReturnPressed: form.browser.openRow(currentIndex)
                Keys.onEnterPressed: form.browser.openRow(currentIndex)
                Keys.onBackPressed: form.browser.goUp()
            }
        }
    }

    AppText {
        objectName: "pickerChoiceText"
        Layout.fillWidth: true
        text: "将选择：" + form.browser.currentPath
        textStyle: "bodySmall"
        color: Theme.muted
        elide: Text.ElideMiddle
    }
}
