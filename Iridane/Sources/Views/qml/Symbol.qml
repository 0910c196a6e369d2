import QtQuick

// One of our symbol images, drawn in `color` at `size` pixels. An Item around the image, so that
// layouts size it from `size` rather than from the (doubled) source picture.
Item {
    id: symbol
    property string name
    property color color: "black"
    property real size: 16
    readonly property alias source: image.source

    function hex(value) {
        const twoDigits = (component) => ("0" + Math.round(component * 255).toString(16)).slice(-2)
        return twoDigits(value.r) + twoDigits(value.g) + twoDigits(value.b) + twoDigits(value.a)
    }

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        source: symbol.name.length > 0 ? "image://symbol/" + symbol.name + "/" + symbol.hex(symbol.color) : ""
        sourceSize: Qt.size(Math.ceil(symbol.size * 2), Math.ceil(symbol.size * 2))
        smooth: true
        mipmap: true
        fillMode: Image.PreserveAspectFit
    }
}
