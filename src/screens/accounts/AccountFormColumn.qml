import QtQuick.Layouts
import Kelvane

// The account editor's column of fields and bucket cards. A card, made by
// the Repeater in it, reaches the editor through it, its parent: qmllint
// cannot follow a delegate to the ids of its file.
ColumnLayout {
    required property AccountEditor form
}
