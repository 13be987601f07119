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

    readonly property real naturalHeight: header.implicitHeight
                                        + (expanded ? 1 + settingLoader.implicitHeight + 16 : 0)

    // Its rows lie in the dashboard's own scrolling area, which shows them
    // from the header down when they unfold.
    clip: true
    implicitHeight: naturalHeight
    Behavior on implicitHeight { enabled: Theme.animated; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    // Anchored at the top at its own height: while the section's height
    // animates, the clip hides what is not yet uncovered.
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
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

        Loader {
            id: settingLoader
            objectName: "settingLoader"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 8
            Layout.bottomMargin: 8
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
