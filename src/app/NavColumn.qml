import QtQuick

// The side navigation's column of items. The items, made by a Repeater, find
// here the state they show and the signal their click sends.
Column {
    property int currentIndex
    property bool anySyncing
    signal tabChange(int index)
}
