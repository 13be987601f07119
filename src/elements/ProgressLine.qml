import QtQuick
import QtQuick.Layouts
import Kelvane

// What a running task is doing: the words of its latest step and, while it
// transfers, how many of the pass's files are done. Several transfers go at
// once, so the file named is the one started last.
RowLayout {
    id: line

    property string text
    property int done: 0
    property int total: 0

    visible: text !== ""
    spacing: 8

    AppText {
        objectName: "progressText"
        Layout.fillWidth: true
        text: line.text
        textStyle: "bodySmall"
        font.italic: true
        color: Theme.primary
        elide: Text.ElideMiddle
    }

    AppText {
        objectName: "progressCount"
        visible: line.total > 0
        text: line.done + " / " + line.total
        textStyle: "bodySmall"
        color: Theme.primary
    }
}
