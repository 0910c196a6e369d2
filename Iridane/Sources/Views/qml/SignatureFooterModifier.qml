import QtQuick
import QtQuick.Layouts

// Pins the maker's signature card to the bottom of a view. The content ends just above the
// card and fades out over its last 24 pixels, so nothing scrolls behind the card.
Item {
    id: footer
    default property alias content: contentArea.data
    property string appName
    property url appSite
    property bool showsCoffee: true
    property real cardWidth: -1           // negative: as wide as the window allows
    property Component above: null        // shown above the card
    property bool forceHover: false
    property bool flatGlass: false
    readonly property real bottomInset: inset.height
    readonly property alias card: card

    SystemPalette { id: system }

    Item {
        id: contentArea
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: inset.top }
        clip: true
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: inset.top }
        height: 24
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(system.window.r, system.window.g, system.window.b, 0) }
            GradientStop { position: 1; color: system.window }
        }
    }

    ColumnLayout {
        id: inset
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        spacing: 6
        Loader {
            active: footer.above !== null
            sourceComponent: footer.above
            Layout.alignment: Qt.AlignLeft
        }
        MarvelisSignatureCard {
            id: card
            appName: footer.appName
            appSite: footer.appSite
            showsCoffee: footer.showsCoffee
            forceHover: footer.forceHover
            flatGlass: footer.flatGlass
            Layout.margins: 10
            Layout.alignment: Qt.AlignLeft
            Layout.preferredWidth: footer.cardWidth >= 0 ? footer.cardWidth : footer.width - 20
        }
    }
}
