import QtQuick

// The preview's list of tasks: its rows show which one is chosen, and a
// click on one goes out through the list, where the page handles it.
ListView {
    property string selectedTaskId
    signal taskClicked(string taskId, string localPath)
}
