import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Iridane.Views
import Iridane.Support

// "À propos d'Iridane": the icon, the name and the version.
ApplicationWindow {
    id: about
    objectName: "aboutWindow"
    title: "À propos d'Iridane"
    width: 300
    height: 260
    minimumWidth: 300
    minimumHeight: 260
    visible: false
    SystemPalette { id: system }
    // Names the browser the extension lives in here.
    ExtensionStatus { id: status }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        Image {
            source: "image://appicon/icon"
            sourceSize: Qt.size(128, 128)
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            text: "Iridane"
            font.pixelSize: Fonts.title
            font.bold: true
            color: system.windowText
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "aboutVersion"
            text: "Version " + app.version
            font.pixelSize: Fonts.callout
            color: system.windowText
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "aboutTagline"
            text: status.guide.tagline
            font.pixelSize: Fonts.callout
            color: system.windowText
            opacity: 0.62
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
