import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Iridane.Views

// The update framework's window: a check in progress, "up to date", a new version, or a failed
// check.
ApplicationWindow {
    id: window
    objectName: "updateWindow"
    // 1 checking, 2 up to date, 3 available, 4 failed
    readonly property int outcome: controller.outcome
    title: "Mise à jour d'Iridane"
    width: 420
    height: Math.max(170, content.implicitHeight + 48)
    minimumWidth: 420
    minimumHeight: 170
    visible: false
    SystemPalette { id: system }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        Image {
            source: "image://appicon/icon"
            sourceSize: Qt.size(128, 128)
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8
            Text {
                objectName: "updateTitle"
                text: window.outcome === 1 ? "Recherche de mises à jour…"
                    : window.outcome === 2 ? "Iridane est à jour"
                    : window.outcome === 3 ? "Une nouvelle version d'Iridane est disponible"
                    : "Impossible de rechercher les mises à jour"
                font.pixelSize: Fonts.headline
                font.weight: Font.DemiBold
                color: system.windowText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            ProgressBar {
                visible: window.outcome === 1
                indeterminate: true
                Layout.fillWidth: true
            }
            Text {
                objectName: "updateDetail"
                visible: window.outcome !== 1
                text: window.outcome === 2 ? "La version " + controller.currentVersion + " est la plus récente."
                    : window.outcome === 3 ? "Iridane " + controller.version + " est disponible ; tu as la version " + controller.currentVersion + "."
                    : controller.error
                font.pixelSize: Fonts.callout
                color: system.windowText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "releaseNotesLink"
                visible: window.outcome === 3 && controller.releaseNotes.toString().length > 0
                text: "<a href=\"notes\">Notes de version</a>"
                textFormat: Text.RichText
                onLinkActivated: Qt.openUrlExternally(controller.releaseNotes)
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            RowLayout {
                Layout.topMargin: 8
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                TintedButton {
                    objectName: "updateCloseButton"
                    text: window.outcome === 3 ? "Plus tard" : window.outcome === 1 ? "Fermer" : "OK"
                    onClicked: window.close()
                }
                TintedButton {
                    objectName: "downloadButton"
                    visible: window.outcome === 3 && controller.download.toString().length > 0
                    text: "Télécharger"
                    prominent: true
                    onClicked: {
                        Qt.openUrlExternally(controller.download)
                        window.close()
                    }
                }
            }
        }
    }
}
