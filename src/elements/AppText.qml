import QtQuick
import Kelvane

// Any text of the program: one of the theme's text styles, the on-surface
// colour unless told otherwise, and its words as its accessible name.
Text {
    property string textStyle: "bodyMedium"

    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize(textStyle)
    font.weight: Theme.textWeight(textStyle)
    color: Theme.textOnSurface
    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
