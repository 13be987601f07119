import QtQuick
import Kelvane

// A spinning progress circle: a faint ring and, turning on it once a second,
// an arc drawn as a comet of small dots. Plain rounded rectangles turned as
// one, with no clipping and no canvas: a spinner appearing for the first
// time costs the renderer nothing new to set up. label names what is in
// progress for assistive technology.
Item {
    id: spinner

    property real size: 24
    property real lineWidth: 3
    property color color: Theme.primary
    property string label

    readonly property int _dots: 14
    // A hidden or minimised window draws nothing, but a running animation
    // would still wake the program for every frame it would have drawn.
    readonly property bool _drawn: spinner.Window.visibility !== Window.Hidden
                                   && spinner.Window.visibility !== Window.Minimized

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: spinner.lineWidth
        border.color: spinner.color
        opacity: 0.2
    }

    Item {
        id: wheel
        anchors.fill: parent

        Repeater {
            // Each dot's place and shade, worked out here: a delegate reads
            // only its own entry.
            model: {
                const out = []
                const ring = (spinner.size - spinner.lineWidth) / 2
                for (let index = 0; index < spinner._dots; ++index) {
                    // Along three quarters of the ring, fading towards the tail.
                    const angle = index / spinner._dots * 1.5 * Math.PI
                    out.push({
                        x: spinner.size / 2 + ring * Math.cos(angle) - spinner.lineWidth / 2,
                        y: spinner.size / 2 + ring * Math.sin(angle) - spinner.lineWidth / 2,
                        width: spinner.lineWidth,
                        color: spinner.color,
                        opacity: 0.25 + 0.75 * index / (spinner._dots - 1)
                    })
                }
                return out
            }
            Rectangle {
                required property var modelData
                width: modelData.width
                height: modelData.width
                radius: width / 2
                x: modelData.x
                y: modelData.y
                color: modelData.color
                opacity: modelData.opacity
            }
        }

        RotationAnimator on rotation {
            objectName: "spinnerTurn"
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible && Theme.animated && spinner._drawn
        }
    }

    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
}
