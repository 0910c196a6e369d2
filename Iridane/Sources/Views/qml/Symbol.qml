import QtQuick

// One of our symbol images, drawn in `color` at `size` pixels.
Image {
    id: symbol
    property string name
    property color color: "black"
    property real size: 16

    function hex(value) {
        const twoDigits = (component) => ("0" + Math.round(component * 255).toString(16)).slice(-2)
        return twoDigits(value.r) + twoDigits(value.g) + twoDigits(value.b) + twoDigits(value.a)
    }

    width: size
    height: size
    source: name.length > 0 ? "image://symbol/" + name + "/" + hex(color) : ""
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    smooth: true
    mipmap: true
    fillMode: Image.PreserveAspectFit
    Accessible.ignored: true
}
