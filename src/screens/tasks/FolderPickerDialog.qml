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
        const form = contentItem as FolderPickerForm
        folderBrowser.open(folder)
        form.clearError()
        open()
    }

    function _choose() {
        if (!(contentItem as FolderPickerForm).settle())
            return
        close()
        folderChosen(folderBrowser.currentPath)
    }

    title: "选择本地同步文件夹"
    titleSymbol: "folder_open"
    closePolicy: Popup.CloseOnEscape
    width: Math.min(760, (T.Overlay.overlay ? T.Overlay.overlay.width : 800) - 64)
    height: Math.min(560, (T.Overlay.overlay ? T.Overlay.overlay.height : 600) - 48)

    FolderBrowser {
        id: folderBrowser
        objectName: "folderBrowser"
    }

    contentItem: FolderPickerForm {
        browser: folderBrowser
    }
    // The keyboard starts in the sub-folders, with its ring.
    initialFocus: (contentItem as FolderPickerForm).firstFocus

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
            enabled: !folderBrowser.loading || folderBrowser.currentPath !== ""
            onClicked: picker._choose()
        }
    }
}
