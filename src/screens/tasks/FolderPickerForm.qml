import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// What the folder picker shows: the path field, the places on the left, the
// sub-folders of the folder shown and the folder that would be chosen, and
// the way to make a new folder there. By keys: the places and the
// sub-folders are one Tab stop each, the arrows move within them, Return
// opens, Backspace or Alt+Up goes up.
ColumnLayout {
    id: form

    required property FolderBrowser browser
    // Where the keyboard starts when the picker opens.
    readonly property Item firstFocus: folderList
    property bool creating: false
    // The folder just left by going up, to stand on when its parent lists.
    property string _cameFrom

    function clearError() {
        pathField.errorText = ""
        stopCreating()
    }
    function goUp() {
        if (!form.browser.canGoUp)
            return
        const path = form.browser.currentPath
        form._cameFrom = path.substring(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1)
        form.browser.goUp()
    }
    // Up with Backspace or Alt+Up, from either list.
    function upKey(event) {
        if (event.key === Qt.Key_Backspace
                || (event.key === Qt.Key_Up && (event.modifiers & Qt.AltModifier))) {
            form.goUp()
            event.accepted = true
        }
    }
    function startCreating() {
        form.creating = true
        nameField.text = ""
        nameField.errorText = ""
        nameField.forceActiveFocus(Qt.TabFocusReason)
    }
    function stopCreating() {
        if (!form.creating)
            return
        form.creating = false
        nameField.errorText = ""
    }
    function createFolder() {
        nameField.errorText = form.browser.makeFolder(nameField.text)
        if (nameField.errorText !== "")
            return
        form.creating = false
        // The new folder is shown, ready to be chosen.
        folderList.forceActiveFocus(Qt.TabFocusReason)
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
        function onLoadingChanged() {
            if (form.browser.loading)
                return
            const at = form._cameFrom !== "" ? form.browser.indexOfName(form._cameFrom) : -1
            form._cameFrom = ""
            folderList.currentIndex = form.browser.count > 0 ? Math.max(0, at) : -1
            if (folderList.currentIndex >= 0)
                folderList.positionViewAtIndex(folderList.currentIndex, ListView.Contain)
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
            onClicked: form.goUp()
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
        OutlinedButton {
            objectName: "pickerNewFolderButton"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            symbol: "create_new_folder"
            text: "新建文件夹"
            enabled: form.browser.currentPath !== "" && !form.creating
            onClicked: form.startCreating()
        }
    }

    // The name of a new folder in the folder shown; its errors under it.
    RowLayout {
        objectName: "pickerNewFolderRow"
        Layout.fillWidth: true
        visible: form.creating
        spacing: 8
        AppTextField {
            id: nameField
            objectName: "pickerNewFolderField"
            Layout.fillWidth: true
            label: "新文件夹名称"
            hint: "输入名称后按回车新建"
            leadingSymbol: "create_new_folder"
            backdrop: Theme.surfaceContainerHigh
            onAccepted: form.createFolder()
            onTextEdited: errorText = ""
            // Esc leaves the name, not the picker.
            Keys.onEscapePressed: event => {
                form.stopCreating()
                folderList.forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
            }
        }
        FilledButton {
            objectName: "pickerCreateButton"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            text: "新建"
            onClicked: form.createFolder()
        }
        IconButton {
            objectName: "pickerCreateCancelButton"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            symbol: "close"
            toolTip: "不新建"
            onClicked: {
                form.stopCreating()
                folderList.forceActiveFocus(Qt.TabFocusReason)
            }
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
            activeFocusOnTab: true
            keyNavigationEnabled: true
            onPlaceClicked: path => form.browser.open(path)
            Keys.onPressed: event => form.upKey(event)
            Accessible.role: Accessible.List
            Accessible.name: "位置"
            ScrollBar.vertical: AppScrollBar {}
            delegate: ItemDelegate {
                id: placeRow
                required property var modelData
                required property int index
                objectName: "pickerPlace"
                width: ListView.view.width
                implicitHeight: 40
                leftPadding: 12
                text: modelData.name
                // The keyboard's place in the list: Return opens it.
                focus: ListView.isCurrentItem
                focusPolicy: Qt.NoFocus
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
                    FocusRing {
                        shown: placeRow.activeFocus
                        outset: -2
                        controlRadius: 20
                    }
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

            SubfolderList {
                id: folderList
                objectName: "pickerFolderList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                activeFocusOnTab: true
                keyNavigationEnabled: true
                model: form.browser
                onFolderClicked: path => form.browser.open(path)
                Accessible.role: Accessible.List
                Accessible.name: "子文件夹"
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
                    // The keyboard's place in the list: Return opens it.
                    focus: ListView.isCurrentItem
                    focusPolicy: Qt.NoFocus
                    highlighted: activeFocus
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
                        FocusRing {
                            shown: folderRow.activeFocus
                            outset: -2
                            controlRadius: 0
                        }
                    }
                    onClicked: (folderRow.ListView.view as SubfolderList).folderClicked(path)
                    Accessible.name: name
                    Accessible.onPressAction: clicked()
                }
                // Return presses the folder that has the focus (see
                // KeyboardNavigation); the back key goes up.
                Keys.onBackPressed: form.goUp()
                Keys.onPressed: event => form.upKey(event)
            }
            // The list has the keyboard but no folder to stand on.
            FocusRing {
                objectName: "pickerListRing"
                shown: folderList.activeFocus && folderList.currentItem === null
                outset: -2
                controlRadius: 12
            }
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
