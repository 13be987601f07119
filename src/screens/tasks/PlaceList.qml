import QtQuick

// The folder picker's places. Its rows show which one is the folder shown,
// and a click on one goes out through the list, where the form handles it.
ListView {
    property string currentPath
    signal placeClicked(string path)
}
