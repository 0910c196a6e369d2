import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Iridane.Views
import Iridane.UpdatesSupport

// The settings' updates section: the two automatic-update preferences, the last check, the
// version and "Rechercher maintenant". Nothing at all while updates are unavailable.
GroupBox {
    id: section
    objectName: "updatesSection"
    property var updates: null
    readonly property bool shown: updates !== null && updates.isAvailable
    visible: shown
    title: "Mises à jour"
    Layout.fillWidth: true
    SystemPalette { id: system }

    // Only read while shown.
    readonly property var lastCheck: shown ? updates.lastCheck : undefined
    readonly property bool hasLastCheck: lastCheck !== undefined && !isNaN(lastCheck.getTime())

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Switch {
            objectName: "automaticallyChecks"
            text: "Rechercher automatiquement"
            checked: section.shown && section.updates.automaticallyChecks
            onToggled: section.updates.automaticallyChecks = checked
            Layout.fillWidth: true
        }
        Switch {
            id: downloads
            objectName: "automaticallyDownloads"
            text: "Installer automatiquement"
            checked: section.shown && section.updates.automaticallyDownloads
            enabled: section.shown && section.updates.automaticallyChecks
            onToggled: section.updates.automaticallyDownloads = checked
            Layout.fillWidth: true
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 600
            // Nothing installs itself here: say what the switch really does.
            ToolTip.text: "Sur cet ordinateur, Iridane ne s'installe pas tout seul : une nouvelle version trouvée en arrière-plan t'est proposée au prochain lancement."
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Dernière vérification"
                Layout.fillWidth: true
            }
            Label {
                id: lastCheckValue
                objectName: "lastCheckValue"
                text: section.hasLastCheck ? UpdatesText.relative(section.lastCheck) : "Jamais"
                color: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.62)
                readonly property string tooltip: section.hasLastCheck ? UpdatesText.full(section.lastCheck) : ""
                HoverHandler { id: lastCheckHover }
                ToolTip.visible: lastCheckHover.hovered && tooltip.length > 0
                ToolTip.delay: 600
                ToolTip.text: tooltip
                // The relative text moves on as time passes.
                Timer {
                    interval: 30000
                    repeat: true
                    running: section.hasLastCheck && section.visible
                    onTriggered: lastCheckValue.text = Qt.binding(() => section.hasLastCheck ? UpdatesText.relative(section.lastCheck) : "Jamais")
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "versionText"
                text: UpdatesText.version
                font.pixelSize: Fonts.callout
                color: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.62)
                Layout.alignment: Qt.AlignVCenter
            }
            Item { Layout.fillWidth: true }
            TintedButton {
                objectName: "checkNowButton"
                text: "Rechercher maintenant"
                enabled: section.shown && section.updates.canCheck
                opacity: enabled ? 1 : 0.45
                onClicked: section.updates.checkNow()
            }
        }
    }
}
