import QtQuick
import Kelvane

// Keeps all its pages alive and shows one: every page is made when the stack
// is, and the page at the shown index is drawn and takes input while the
// others keep their state unseen. A change of index fades the new page in
// from transparent over 160 ms, ease-out; the old one vanishes at once.
Item {
    id: stack

    property int currentIndex: 0
    property int shownIndex: -1
    // Where each page is, in index order.
    property var pages: []

    function _show(index) {
        if (index === shownIndex)
            return
        shownIndex = index
        for (let i = 0; i < pageLoaders.count; ++i)
            pageLoaders.itemAt(i).visible = i === index
        fade.restart()
    }

    onCurrentIndexChanged: _show(currentIndex)
    Component.onCompleted: _show(currentIndex)

    Item {
        id: holder
        objectName: "pageHolder"
        anchors.fill: parent
        opacity: 0

        Repeater {
            id: pageLoaders
            model: stack.pages
            // Shown or not as _show says, here where the stack's state is in
            // reach.
            onItemAdded: (index, item) => item.visible = index === stack.shownIndex
            Loader {
                required property var modelData
                anchors.fill: parent
                source: modelData
            }
        }
    }

    NumberAnimation {
        id: fade
        target: holder
        property: "opacity"
        from: 0
        to: 1
        duration: Theme.animated ? 160 : 0
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }
}
