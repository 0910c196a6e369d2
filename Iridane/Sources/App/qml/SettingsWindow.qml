import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Iridane.Support
import Iridane.Views
import Iridane.Updates

// The settings window: a grouped form, 420 pixels wide, holding the updates section.
ApplicationWindow {
    id: settings
    objectName: "settingsWindow"
    title: "Réglages"
    property var updates: null
    readonly property alias form: form
    width: 420
    minimumWidth: 420
    maximumWidth: 420
    height: Math.max(120, form.implicitHeight + 40)
    visible: false

    ColumnLayout {
        id: form
        objectName: "settingsForm"
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        UpdatesSettingsSection {
            updates: settings.updates
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }
}
