import QtQuick
import Kelvane

// Asks before a destructive action: "取消" closes it, the red button closes
// it at once and then emits confirmed.
AppDialog {
    id: dialog

    property string message
    property string confirmText: "删除"
    signal confirmed()

    // The safe choice first.
    initialFocus: cancelButton

    contentItem: AppText {
        objectName: "confirmMessage"
        width: 360
        wrapMode: Text.Wrap
        text: dialog.message
    }

    footer: DialogButtons {
        TextButton {
            id: cancelButton
            objectName: "confirmCancel"
            text: "取消"
            onClicked: dialog.close()
        }
        FilledButton {
            objectName: "confirmAccept"
            text: dialog.confirmText
            danger: true
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }
}
