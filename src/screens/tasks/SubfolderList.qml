import QtQuick

// The sub-folders of the folder the picker shows. A click on one goes out
// through the list, where the form handles it.
ListView {
    signal folderClicked(string path)
}
