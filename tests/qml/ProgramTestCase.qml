import QtQuick
import QtTest

// What the Qt Quick tests of the program share: the window of the real
// program each test starts (TestSupport.start()), and its items found by
// their objectName.
TestCase {
    property var window: null

    function item(name) {
        return findChild(window.contentItem, name)
    }
}
