import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Kelvane

// The program's own folder picker, for desktops without a folder dialog of
// their own: the folder it shows can be chosen (empty or not), its path can
// be typed, sub-folders open with a click, and places on the left lead to
// the usual starting points.
AppDialog {
    id: picker
    objectName: "folderPickerDialog"

    signal folderChosen(string path)

    // Opens showing the folder.
    function openAt(folder) {
        browser.open(folder)
        pathField.errorText = ""
        open()
    }

    function _goToTyped() {
        pathField.errorText = browser.goTo(pathField.text)
        if (pathField.errorText === "")
            folderList.forceActiveFocus()
    }

    function _choose() {
        // A path typed but not yet gone to is what the user means.
        if (pathField.text.trim() !== browser.currentPath) {
            pathField.errorText = browser.goTo(pathField.text)
            if (pathField.errorText !== "")
                return
        }
        close()
        folderChosen(browser.currentPath)
    }

    title: "选择本地同步文件夹"
    titleSymbol: "folder_open"
    closePolicy: Popup.CloseOnEscape
    width: Math.min(760, (T.Overlay.overlay ? T.Overlay.overlay.width : 800) - 64)
    height: Math.min(560, (T.Overlay.overlay ? T.Overlay.overlay.height : 600) - 48)

    FolderBrowser {
        id: browser
        objectName: "folderBrowser"
        onCurrentPathChanged: {
            pathField.text = currentPath
            pathField.errorText = ""
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            IconButton {
                objectName: "pickerUpButton"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                symbol: "arrow_upward"
                toolTip: "返回上级"
                enabled: browser.canGoUp
                onClicked: browser.goUp()
            }
            AppTextField {
                id: pathField
                objectName: "pickerPathField"
                Layout.fillWidth: true
                label: "文件夹路径"
                hint: "输入路径后按回车前往"
                leadingSymbol: "folder"
                backdrop: Theme.surfaceContainerHigh
                onAccepted: picker._goToTyped()
                onTextEdited: errorText = ""
            }
            OutlinedButton {
                objectName: "pickerGoButton"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                text: "前往"
                onClicked: picker._goToTyped()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            // Places to start from.
            ListView {
                id: placeList
                objectName: "pickerPlaces"
                Layout.preferredWidth: 150
                Layout.fillHeight: true
                clip: true
                model: browser.places
                ScrollBar.vertical: AppScrollBar {}
                delegate: ItemDelegate {
                    id: placeRow
                    required property var modelData
                    objectName: "pickerPlace"
                    width: ListView.view.width
                    implicitHeight: 40
                    leftPadding: 12
                    text: modelData.name
                    readonly property bool current: browser.currentPath === modelData.path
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
                    onClicked: browser.open(modelData.path)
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
                    visible: browser.loading
                    size: 28
                    label: "正在读取文件夹"
                }
                AppText {
                    objectName: "pickerEmptyText"
                    anchors.centerIn: parent
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: !browser.loading && browser.count === 0
                    text: browser.listError !== "" ? browser.listError : "此文件夹中没有子文件夹"
                    color: browser.listError !== "" ? Theme.error : Theme.muted
                }
                ListView {
                    id: folderList
                    objectName: "pickerFolderList"
                    anchors.fill: parent
                    anchors.margins: 1
                    visible: !browser.loading && browser.count > 0
                    clip: true
                    keyNavigationEnabled: true
                    model: browser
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
                        onClicked: browser.open(path)
                        Accessible.name: name
                        Accessible.onPressAction: clicked()
                    }
                    Keys.onReturnPressed: browser.openRow(currentIndex)
                    Keys.onEnterPressed: browser.openRow(currentIndex)
                    Keys.onBackPressed: browser.goUp()
                }
            }
        }

        AppText {
            objectName: "pickerChoiceText"
            Layout.fillWidth: true
            text: "将选择：" + browser.currentPath
            textStyle: "bodySmall"
            color: Theme.muted
            elide: Text.ElideMiddle
        }
    }

    footer: DialogButtons {
        TextButton {
            objectName: "pickerCancelButton"
            text: "取消"
            onClicked: picker.close()
        }
        FilledButton {
            objectName: "pickerChooseButton"
            symbol: "check"
            text: "选择此文件夹"
            enabled: !browser.loading || browser.currentPath !== ""
            onClicked: picker._choose()
        }
    }
}
