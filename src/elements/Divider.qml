import QtQuick
import Kelvane

// A thin line between parts; horizontal unless vertical is set.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? 1 : 0
    implicitHeight: vertical ? 0 : 1
    color: Theme.outlineVariant
    Accessible.ignored: true
}
