import QtQuick
import QtQuick.Controls

// A push button with an optional symbol: bordered (the desktop's button colours) or prominent
// (filled with `tint`, its label in `labelColor`).
AbstractButton {
    id: button
    property bool prominent: false
    property color tint: palette.highlight
    property color labelColor: prominent ? "white" : palette.buttonText
    property bool large: false
    property string symbolName: ""

    SystemPalette { id: system }

    palette.buttonText: system.buttonText
    palette.button: system.button
    palette.mid: system.mid
    palette.highlight: system.highlight
    font.pixelSize: large ? 14 : 13
    horizontalPadding: large ? 16 : 12
    verticalPadding: large ? 8 : 5
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    contentItem: Row {
        spacing: 6
        Symbol {
            visible: button.symbolName.length > 0
            name: button.symbolName
            color: button.labelColor
            size: button.font.pixelSize + 1
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: button.large ? 32 : 26
        radius: 6
        color: {
            const base = button.prominent ? button.tint : system.button
            return button.down ? Qt.darker(base, 1.15) : button.hovered ? Qt.lighter(base, 1.04) : base
        }
        border.width: button.prominent ? 0 : 1
        border.color: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.18)
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: system.highlight
            visible: button.visualFocus
        }
    }
}
