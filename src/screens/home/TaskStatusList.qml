import QtQuick

// The dashboard's task cards, one under the other in the page's one scrolling
// area (the page's Repeater makes them). What a card asks for goes out
// through the list, where the page handles it; card is the one that asked,
// and configMissing says that its task cannot run.
Column {
    signal runRequested(string taskId, Item card, bool configMissing)
    signal editRequested(string taskId)
    signal conflictsOpened()
}
