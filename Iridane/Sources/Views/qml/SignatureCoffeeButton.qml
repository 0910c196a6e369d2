import QtQuick
import QtQuick.Controls
import Iridane.Support

// The yellow tipping button: a cup that expands into "Offrir un café" under the pointer,
// with rising steam and a wink of the cup.
AbstractButton {
    id: button
    property bool open: false
    property bool wink: false
    property bool forceHover: false
    readonly property bool reduceMotion: Theme.reduceMotion
    readonly property color yellow: Qt.rgba(1.0, 221 / 255, 0, 1)
    readonly property color ink: Qt.rgba(18 / 255, 18 / 255, 18 / 255, 1)
    readonly property string tooltip: "Offrir un café à Marvelis (Buy Me a Coffee)"
    // 0 closed, 1 open; the label and padding follow it.
    property real openness: 0

    hoverEnabled: true
    implicitWidth: Math.max(28, leftPadding + rightPadding + content.width)
    implicitHeight: 28
    leftPadding: 6 + 4 * openness
    rightPadding: leftPadding
    onClicked: Qt.openUrlExternally(SignatureLinks.coffee)

    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: tooltip
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.description: "Ouvre la page Buy Me a Coffee de Marvelis dans le navigateur"
    Accessible.onPressAction: button.clicked()

    function setOpen(value) {
        open = value
        openSpring.stop()
        openEase.stop()
        if (reduceMotion) {
            openEase.to = value ? 1 : 0
            openEase.restart()
        } else {
            openSpring.to = value ? 1 : 0
            openSpring.restart()
        }
    }

    function setWink(value) {
        wink = value
        winkIn.stop()
        winkOut.stop()
        if (value) winkIn.restart()
        else winkOut.restart()
    }

    onHoveredChanged: {
        setOpen(hovered)
        if (hovered && !reduceMotion) {
            setWink(true)
            winkTimer.restart()
        }
    }

    Component.onCompleted: if (forceHover) setOpen(true)

    SpringAnimation {
        id: openSpring
        target: button
        property: "openness"
        spring: Motion.stiffness(0.38, 0.72)
        damping: Motion.damping(0.38, 0.72)
        epsilon: 0.001
    }
    NumberAnimation {
        id: openEase
        target: button
        property: "openness"
        duration: 120
        easing.type: Easing.OutQuad
    }
    NumberAnimation {
        id: winkIn
        target: cup
        property: "rotation"
        to: -12
        duration: 120
        easing.type: Easing.OutQuad
    }
    SpringAnimation {
        id: winkOut
        target: cup
        property: "rotation"
        to: 0
        spring: Motion.stiffness(0.3, 0.5)
        damping: Motion.damping(0.3, 0.5)
        epsilon: 0.05
    }
    Timer {
        id: winkTimer
        interval: 160
        onTriggered: button.setWink(false)
    }

    contentItem: Item {
        implicitWidth: content.width
        implicitHeight: 28
        Row {
            id: content
            spacing: 5 * button.openness
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                Symbol {
                    id: cup
                    objectName: "coffeeCup"
                    anchors.centerIn: parent
                    name: "cup.and.saucer.fill"
                    color: button.ink
                    size: 13
                }
                SignatureSteam {
                    objectName: "coffeeSteam"
                    visible: button.open && !button.reduceMotion
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -9 - 2
                }
            }
            Item {
                width: label.implicitWidth * button.openness
                height: label.implicitHeight
                clip: true
                anchors.verticalCenter: parent.verticalCenter
                visible: button.openness > 0.01
                Text {
                    id: label
                    objectName: "coffeeLabel"
                    text: "Offrir un café"
                    font.pointSize: 11.5 * 0.75  // 11.5 pixels at 96 dpi
                    font.bold: true
                    color: button.ink
                    opacity: button.openness
                    x: -8 * (1 - button.openness)
                }
            }
        }
    }

    background: Item {
        implicitWidth: 28
        implicitHeight: 28
        SoftShadow {
            readonly property real spread: 4 + 4 * button.openness
            blur: spread
            radius: button.height / 2
            color: Qt.rgba(1.0, 221 / 255, 0, 0.35 + 0.2 * button.openness)
            x: -2 * blur
            y: -2 * blur + 2
            width: button.width + 4 * blur
            height: button.height + 4 * blur
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: button.yellow
        }
    }
}
