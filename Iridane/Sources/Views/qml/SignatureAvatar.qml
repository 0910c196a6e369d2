import QtQuick
import Iridane.Support

// The maker's round avatar, or the monogram "M" when there is no picture.
Item {
    id: avatar
    property real size: 14
    property bool hasImage: SignatureLinks.hasAvatar
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0.85, 0.98, 0.55, 1)
    }
    Image {
        anchors.fill: parent
        visible: avatar.hasImage
        source: avatar.hasImage ? "image://avatar/maker" : ""
        sourceSize: Qt.size(Math.ceil(avatar.size * 2), Math.ceil(avatar.size * 2))
        fillMode: Image.PreserveAspectCrop
        smooth: true
        mipmap: true
    }
    Text {
        objectName: "monogram"
        anchors.centerIn: parent
        visible: !avatar.hasImage
        text: "Marvelis".charAt(0).toUpperCase()
        font.pixelSize: 0.55 * avatar.size
        font.bold: true
        color: Qt.rgba(18 / 255, 18 / 255, 18 / 255, 1)
    }
}
