import QtQuick
import QtQuick.Controls

// "Rechercher les mises à jour…" in the application menu.
MenuItem {
    id: command
    property var updates: null
    text: "Rechercher les mises à jour…"
}
