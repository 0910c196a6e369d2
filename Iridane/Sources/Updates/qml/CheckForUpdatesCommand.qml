import QtQuick
import QtQuick.Controls

// "Rechercher les mises à jour…" in the application menu; disabled while no check can start.
MenuItem {
    id: command
    objectName: "checkForUpdatesCommand"
    property var updates: null
    text: "Rechercher les mises à jour…"
    enabled: updates !== null && updates.canCheck
    onTriggered: updates.checkNow()
}
