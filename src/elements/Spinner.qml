import QtQuick
import Kelvane

// A spinning progress circle; label names what is in progress for assistive
// technology.
Item {
    id: spinner

    property real size: 24
    property real lineWidth: 3
    property color color: Theme.primary
    property string label

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = spinner.color
            ctx.lineWidth = spinner.lineWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, (Math.min(width, height) - spinner.lineWidth) / 2, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
    onColorChanged: canvas.requestPaint()

    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
}
