import QtQuick
import Kelvane

// Shows which control has the keyboard focus: a ring in the focus colour
// around the control (its parent), `outset` pixels beyond its edge, or
// within it where a list or menu would cut the ring off (a negative outset).
// The control says when it shows, as a rule while the focus came from the
// keyboard (its visualFocus): a mouse user's click needs no ring.
Rectangle {
    id: ring
    objectName: "focusRing"

    property bool shown: false
    property real outset: 2
    // The corner radius of the control the ring follows.
    property real controlRadius: 8

    x: -outset - border.width
    y: -outset - border.width
    width: parent ? parent.width + 2 * (outset + border.width) : 0
    height: parent ? parent.height + 2 * (outset + border.width) : 0
    radius: controlRadius > 0 ? controlRadius + outset + border.width : 0
    z: 10
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
    Accessible.ignored: true
}
