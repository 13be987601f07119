import QtQuick
import Kelvane

// One symbol of the Material Icons font, named as the font names it
// ("sync", "dark_mode"), outlined or filled. Decorative: the control it
// stands in carries the accessible name.
Text {
    property string name
    property bool filled: false
    property real size: 24

    text: Symbols.glyph(name)
    font.family: filled ? Symbols.filledFamily : Symbols.outlinedFamily
    font.pixelSize: size
    color: Theme.textOnSurface
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText

    Accessible.ignored: true
}
