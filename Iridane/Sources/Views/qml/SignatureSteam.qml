import QtQuick

// Three strokes of steam rising over the cup, for ever.
Row {
    id: steam
    spacing: 2.5
    Accessible.ignored: true
    SystemPalette { id: system }
    Repeater {
        model: 3
        delegate: Rectangle {
            id: stroke
            required property int index
            width: 1.6
            height: 4.5
            radius: 0.8
            color: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.45)
            property real rise: 0
            transform: Translate { y: 1 - 6 * stroke.rise }
            opacity: 0.9 * (1 - rise)
            NumberAnimation on rise {
                id: rising
                running: false
                from: 0
                to: 1
                duration: 900
                easing.type: Easing.OutQuad
                loops: Animation.Infinite
            }
            Timer {
                interval: 180 * stroke.index + 1
                running: steam.visible
                onTriggered: rising.start()
            }
            onVisibleChanged: if (!visible) { rising.stop(); rise = 0 }
        }
    }
}
