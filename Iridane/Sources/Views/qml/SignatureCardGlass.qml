import QtQuick
import Iridane.Support

// The card's background: a flat frosted fill, or a thin translucent material with a faint
// border and shadow.
Item {
    id: glass
    property bool flat: false
    readonly property bool dark: Theme.dark
    SystemPalette { id: system }
    readonly property color primary: system.windowText

    SoftShadow {
        visible: !glass.flat
        blur: 8
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.08)
        x: -2 * blur
        y: -2 * blur + 3
        width: glass.width + 4 * blur
        height: glass.height + 4 * blur
    }

    Rectangle {
        objectName: "glassFill"
        anchors.fill: parent
        radius: 16
        color: glass.flat ? Qt.rgba(1, 1, 1, glass.dark ? 0.1 : 0.72)
                          : Qt.rgba(system.window.r, system.window.g, system.window.b, 0.78)
        border.width: 0.5
        border.color: Qt.rgba(glass.primary.r, glass.primary.g, glass.primary.b, glass.flat ? 0.1 : 0.08)
    }

    // The flat variant's light rim, bright at the top and fading downwards.
    GradientRim {
        anchors.fill: parent
        visible: glass.flat
        radius: 16
        lineWidth: 1
        topColor: Qt.rgba(1, 1, 1, glass.dark ? 0.25 : 0.9)
        bottomColor: Qt.rgba(1, 1, 1, 0)
    }
}
