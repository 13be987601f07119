import QtQuick
import Kelvane

// Keeps all its pages (the children) alive and shows one: the page at the
// shown index is drawn and takes input, the others keep their state unseen.
// A change of index fades the new page in from transparent over 160 ms,
// ease-out; the old one vanishes at once.
Item {
    id: stack

    property int currentIndex: 0
    property int shownIndex: -1
    default property alias pages: holder.data

    function _show(index) {
        if (index === shownIndex)
            return
        shownIndex = index
        fade.restart()
    }

    onCurrentIndexChanged: _show(currentIndex)
    Component.onCompleted: {
        for (let i = 0; i < holder.children.length; ++i) {
            const page = holder.children[i]
            page.anchors.fill = holder
            page.visible = Qt.binding(() => stack.shownIndex === i)
        }
        _show(currentIndex)
    }

    Item {
        id: holder
        objectName: "pageHolder"
        anchors.fill: parent
        opacity: 0
    }

    NumberAnimation {
        id: fade
        target: holder
        property: "opacity"
        from: 0
        to: 1
        duration: 160
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }
}
