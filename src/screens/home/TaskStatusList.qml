import QtQuick

// The dashboard's list of task cards. What a card asks for goes out through
// the list, where the page handles it; card is the one that asked, and configMissing
// says that its task cannot run.
ListView {
    signal runRequested(string taskId, Item card, bool configMissing)
    signal editRequested(string taskId)
    signal conflictsOpened()
}
