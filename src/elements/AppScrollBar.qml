import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// The vertical scroll bar of lists and forms: a thin rounded handle in the
// muted colour of the look, always there while the content is taller than
// the view (so the user sees at once that there is more), stronger under the
// pointer and while dragged.
ScrollBar {
    id: bar

    policy: ScrollBar.AlwaysOn
    visible: size < 1
    minimumSize: 0.08
    padding: 2

    contentItem: Rectangle {
        implicitWidth: bar.hovered || bar.pressed ? 8 : 6
        implicitHeight: implicitWidth
        radius: width / 2
        color: Theme.muted
        opacity: bar.pressed ? 0.75 : bar.hovered ? 0.6 : 0.4
        Behavior on implicitWidth { enabled: Theme.animated; NumberAnimation { duration: 100 } }
    }

    background: Item {}
}
