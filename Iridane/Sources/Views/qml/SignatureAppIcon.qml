import QtQuick
import Iridane.Support

// The application icon over a soft glow of its own colour; it tilts under the pointer.
Item {
    id: icon
    property bool hovering: false
    readonly property bool reduceMotion: Theme.reduceMotion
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

    RadialGlow {
        objectName: "signatureGlow"
        width: 44
        height: 44
        anchors.centerIn: parent
        color: SignatureLinks.appColor
        opacity: 0.35 + 0.25 * icon.hover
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
