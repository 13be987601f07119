import QtQuick
import QtQuick.Controls.Basic
import Kelvane

// A card of the look in effect: no shadow, corners of radius 12, a 1-pixel
// outline, the fill of the look. Its child is the content, inset by padding.
Pane {
    padding: 16
    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.cardFill
        border.width: 1
        border.color: Theme.cardBorder
    }
}
