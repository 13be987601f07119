import QtQuick

// The accounts page's cards. What a card asks for goes out through the list,
// where the page handles it.
ListView {
    signal editRequested(string accountId)
    signal deleteRequested(string accountId, string name)
}
