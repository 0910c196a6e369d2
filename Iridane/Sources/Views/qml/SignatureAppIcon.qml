import QtQuick
import Iridane.Support

// The application icon over a soft glow of its own colour; it tilts under the pointer.
Item {
    id: icon
    property bool hovering: false
    readonly property bool reduceMotion: Motion.reduceMotion
    // 0 at rest, 1 hovered; the glow, tilt and scale follow it.
    property real hover: 0
    width: 28
    height: 28

    onHoveringChanged: {
        springTo.stop()
        easeTo.stop()
        const animation = reduceMotion ? easeTo : springTo
        animation.to = hovering ? 1 : 0
        animation.restart()
    }

    SpringAnimation {
        id: springTo
        target: icon
        property: "hover"
        spring: Motion.stiffness(0.35, 0.6)
        damping: Motion.damping(0.35, 0.6)
        epsilon: 0.0005
    }
    NumberAnimation {
        id: easeTo
        target: icon
        property: "hover"
        duration: 150
        easing.type: Easing.OutQuad
    }

    Canvas {
        id: glow
        objectName: "signatureGlow"
        width: 44
        height: 44
        anchors.centerIn: parent
        opacity: 0.35 + 0.25 * icon.hover
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const colour = SignatureLinks.appColor
            const gradient = context.createRadialGradient(22, 22, 0, 22, 22, 22)
            gradient.addColorStop(0, colour)
            gradient.addColorStop(1, Qt.rgba(colour.r, colour.g, colour.b, 0))
            context.fillStyle = gradient
            context.beginPath()
            context.arc(22, 22, 22, 0, 2 * Math.PI)
            context.fill()
        }
    }

    Image {
        objectName: "signatureIcon"
        source: "image://appicon/icon"
        sourceSize: Qt.size(64, 64)
        width: 26
        height: 26
        anchors.centerIn: parent
        smooth: true
        mipmap: true
        rotation: icon.reduceMotion ? 0 : -6 * icon.hover
        scale: icon.reduceMotion ? 1 : 1 + 0.08 * icon.hover
    }
}
