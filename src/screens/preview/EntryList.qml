import QtQuick

// The entries of the folder shown. What a row asks for goes out through the
// list, where the page handles it; row is the one that asked.
ListView {
    signal entryClicked(string path, bool isFolder, Item row)
    signal openRequested(string path, Item row)
}
