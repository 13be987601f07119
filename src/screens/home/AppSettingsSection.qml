import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kelvane

// The folding section at the foot of the dashboard: a header line that folds
// and unfolds it, and while unfolded the close-behaviour setting with, below
// it, how the program fits the desktop (start at log-in, notifications, proxy). It starts
// folded; the height follows in 200 ms, ease-out, content anchored at the top.
Item {
    id: settingsSection

    property bool expanded: false
    // The dashboard gives the section at most part of its height, so that
    // its tasks stay in sight in the smallest window; the settings scroll
    // below a header that stays.
    property real maximumHeight: Infinity

    readonly property real naturalHeight: header.implicitHeight
                                        + (expanded ? 1 + settingLoader.implicitHeight + 16 : 0)

    clip: true
    implicitHeight: Math.min(naturalHeight, maximumHeight)
    // Unfolded again, it shows from its top, the close behaviour first:
    // where it was scrolled to before it folded means nothing now.
    onExpandedChanged: if (expanded) settingsView.contentY = 0
    Behavior on implicitHeight { enabled: Theme.animated; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        AbstractButton {
            id: header
            objectName: "settingsHeader"
            Layout.fillWidth: true
            implicitHeight: 44
            leftPadding: 24
            rightPadding: 24
            text: "应用设置"
            onClicked: settingsSection.expanded = !settingsSection.expanded

            contentItem: RowLayout {
                spacing: 8
                Symbol {
                    name: "settings"
                    size: 16
                    color: Theme.muted
                }
                AppText {
                    text: "应用设置"
                    textStyle: "titleSmall"
                    font.weight: Font.Bold
                    color: Theme.muted
                    Accessible.ignored: true
                }
                Item { Layout.fillWidth: true }
                Symbol {
                    objectName: "foldArrow"
                    name: settingsSection.expanded ? "expand_less" : "expand_more"
                    size: 18
                    color: Theme.muted
                }
            }
            background: Rectangle {
                color: Theme.textOnSurface
                opacity: header.pressed ? 0.08 : header.hovered ? 0.04 : 0
            }

            FocusRing {

                shown: header.visualFocus
                outset: -4
                controlRadius: 4
            }

            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: clicked()
        }

        Divider {
            Layout.fillWidth: true
            visible: settingsSection.expanded
        }

        Flickable {
            id: settingsView
            objectName: "settingsView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: settingsSection.expanded
            clip: true
            contentWidth: width
            contentHeight: settingLoader.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            Loader {
                id: settingLoader
                objectName: "settingLoader"
                x: 24
                y: 8
                width: settingsView.width - 48
                active: settingsSection.expanded
                visible: active
                sourceComponent: ColumnLayout {
                    spacing: 12
                    CloseActionSetting {
                        Layout.fillWidth: true
                    }
                    Divider {
                        Layout.fillWidth: true
                    }
                    DesktopBehaviourSetting {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
