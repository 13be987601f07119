import QtQuick
import Kelvane

// The mark of a task's status, 18 pixels square: an empty circle while idle,
// the sync symbol while syncing, an exclamation circle on error, a check
// circle on success, in the status's colour; a spinning circle instead while
// spinning. filled gives the filled forms of the symbols.
Item {
    id: mark

    property int status: TaskStatus.Idle
    property bool spinning: false
    property bool filled: false

    readonly property color markColor: status === TaskStatus.Syncing ? Theme.primary
                                     : status === TaskStatus.Error ? Theme.red
                                     : status === TaskStatus.Success ? Theme.green
                                     : Theme.muted
    readonly property string symbolName: status === TaskStatus.Syncing ? "sync"
                                       : status === TaskStatus.Error ? (filled ? "error" : "error_outline")
                                       : status === TaskStatus.Success ? "check_circle"
                                       : "circle"

    implicitWidth: 18
    implicitHeight: 18

    Symbol {
        objectName: "statusSymbol"
        anchors.centerIn: parent
        visible: !mark.spinning
        name: mark.symbolName
        // The idle circle is the outlined ring in either form.
        filled: mark.filled && mark.status !== TaskStatus.Idle
        size: 18
        color: mark.markColor
    }
    Spinner {
        objectName: "statusSpinner"
        anchors.centerIn: parent
        visible: mark.spinning
        size: 16
        lineWidth: 2
        color: mark.markColor
        Accessible.ignored: true
    }
    Accessible.ignored: true
}
