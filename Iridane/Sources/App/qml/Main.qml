import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Iridane.Support
import Iridane.Views
import Iridane.Updates

// The main window: the onboarding view under a toolbar holding the appearance button, and the
// application's menus.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Iridane"
    width: 520
    height: 640 + chromeHeight
    minimumWidth: home.minimumSize.width
    minimumHeight: home.minimumSize.height + chromeHeight
    visible: true
    readonly property real chromeHeight: (menuBar ? menuBar.implicitHeight : 0) + (header ? header.implicitHeight : 0)
    readonly property alias home: home
    readonly property alias themeButton: themeButton
    readonly property alias settingsWindow: settings
    readonly property alias aboutWindow: about

    function openSettings() {
        settings.show()
        settings.raise()
        settings.requestActivate()
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            id: applicationMenu
            objectName: "applicationMenu"
            title: "Iridane"
            width: 280
            MenuItem {
                text: "À propos d'Iridane"
                onTriggered: { about.show(); about.raise() }
            }
            // The update command: right after the About item, only while updates are available.
            Instantiator {
                model: app.updates && app.updates.isAvailable ? [app.updates] : []
                delegate: CheckForUpdatesCommand {
                    required property var modelData
                    updates: modelData
                }
                onObjectAdded: (index, object) => applicationMenu.insertItem(1 + index, object)
                onObjectRemoved: (index, object) => applicationMenu.removeItem(object)
            }
            MenuSeparator {}
            MenuItem {
                text: "Réglages…"
                action: Action {
                    text: "Réglages…"
                    shortcut: "Ctrl+,"
                    onTriggered: window.openSettings()
                }
            }
            MenuSeparator {}
            MenuItem {
                action: Action {
                    text: "Quitter"
                    shortcut: StandardKey.Quit
                    onTriggered: Qt.quit()
                }
            }
        }
        Menu {
            objectName: "fileMenu"
            title: "Fichier"
            width: 280
            MenuItem {
                action: Action {
                    text: "Fermer la fenêtre"
                    shortcut: StandardKey.Close
                    onTriggered: {
                        const focused = Qt.application.activeWindow
                        if (focused && focused !== window) focused.close()
                        else window.close()
                    }
                }
            }
        }
        Menu {
            objectName: "helpMenu"
            title: "Aide"
            width: 280
            MenuItem {
                text: "Site d'Iridane"
                onTriggered: Qt.openUrlExternally(SignatureLinks.productSite)
            }
            MenuItem {
                text: "Offrir un café au développeur"
                onTriggered: Qt.openUrlExternally(SignatureLinks.coffee)
            }
        }
    }

    header: ToolBar {
        objectName: "toolbar"
        RowLayout {
            anchors.fill: parent
            Item { Layout.fillWidth: true }
            ThemeToggleButton {
                id: themeButton
                storageKey: "appearance"
                systemText: "system"
                lightText: "light"
                darkText: "dark"
                fades: true
                Layout.rightMargin: 6
            }
        }
    }

    SafariHomeView {
        id: home
        anchors.fill: parent
    }

    // The launch task: the stored appearance takes effect once the content is on screen.
    onVisibleChanged: if (visible) app.applyStoredAppearance()
    Component.onCompleted: if (visible) app.applyStoredAppearance()

    SettingsWindow {
        id: settings
        updates: app.updates
    }

    AboutWindow {
        id: about
    }
}
