import QtQuick
import QtQuick.Controls.Basic

// The open list of an AppComboBox. Its entries (DropDownEntry) reach the
// drop-down they belong to through it, as their ListView.view.
ListView {
    required property ComboBox comboBox
    required property int rowHeight
}
