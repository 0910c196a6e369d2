import QtQuick
import QtQuick.Controls
import Iridane.Support

// The maker's signature: the application's icon and name, "par" the maker, and a tipping
// button. Clicking the card opens the maker's site; a context menu offers the links.
Item {
    id: card
    objectName: "signatureCard"
    property string appName
    property url appSite
    property bool showsCoffee: true
    property bool forceHover: false
    property bool flatGlass: false
    property bool hovering: false
    property bool coffeeOpen: false
    readonly property bool reduceMotion: Theme.reduceMotion
    readonly property string tooltip: "Découvrir les apps de Marvelis sur " + SignatureLinks.siteHost
    readonly property var menuEntries: {
        const entries = []
        if (appSite.toString().length > 0)
            entries.push({ title: "Site de " + appName, url: appSite })
        entries.push({ title: SignatureLinks.siteHost, url: SignatureLinks.site })
        if (showsCoffee)
            entries.push({ title: "Offrir un café", url: SignatureLinks.coffee })
        return entries
    }

    implicitWidth: 240
    implicitHeight: 50
    // 0 at rest, 1 hovered: the scale and the shadow follow it, springing unless motion is reduced.
    property real lift: 0
    scale: reduceMotion ? 1 : 1 + 0.01 * lift
    onHoveringChanged: {
        liftSpring.stop()
        if (reduceMotion) {
            lift = hovering ? 1 : 0
        } else {
            liftSpring.to = hovering ? 1 : 0
            liftSpring.restart()
        }
    }
    SpringAnimation {
        id: liftSpring
        target: card
        property: "lift"
        spring: Motion.stiffness(0.35, 0.7)
        damping: Motion.damping(0.35, 0.7)
        epsilon: 0.0005
    }

    Component.onCompleted: if (forceHover) hovering = true

    SystemPalette { id: system }

    SoftShadow {
        readonly property real offset: 2 + 4 * card.lift
        blur: 6 + 8 * card.lift
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.07 + 0.09 * card.lift)
        x: -2 * blur
        y: -2 * blur + offset
        width: card.width + 4 * blur
        height: card.height + 4 * blur
    }

    SignatureCardGlass {
        anchors.fill: parent
        flat: card.flatGlass
    }

    HoverHandler {
        onHoveredChanged: card.hovering = hovered
    }

    AbstractButton {
        id: identity
        objectName: "signatureIdentity"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 11 + (card.showsCoffee ? 36 : 0)
        opacity: card.coffeeOpen ? 0.18 : 1
        hoverEnabled: true
        onClicked: Qt.openUrlExternally(SignatureLinks.site)

        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: card.tooltip
        Accessible.role: Accessible.Link
        Accessible.name: card.appName + ", par Marvelis"
        Accessible.description: card.tooltip + ", dans le navigateur"
        Accessible.onPressAction: identity.clicked()

        contentItem: Row {
            spacing: 10
            SignatureAppIcon {
                hovering: card.hovering
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                width: identity.width - 38
                Text {
                    text: card.appName
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: system.windowText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: parent.width
                }
                Row {
                    spacing: 4
                    Text {
                        text: "par"
                        font.pixelSize: 11
                        color: system.windowText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    SignatureAvatar {
                        size: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: "Marvelis"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: system.windowText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
        background: Item {}
    }

    SignatureCoffeeButton {
        id: coffee
        objectName: "signatureCoffee"
        visible: card.showsCoffee
        enabled: card.showsCoffee
        forceHover: card.forceHover
        anchors.right: parent.right
        anchors.rightMargin: 11
        anchors.verticalCenter: parent.verticalCenter
        onOpenChanged: card.coffeeOpen = open
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => contextMenu.popup()
    }

    Menu {
        id: contextMenu
        objectName: "signatureMenu"
        Instantiator {
            model: card.menuEntries
            delegate: MenuItem {
                required property var modelData
                text: modelData.title
                onTriggered: Qt.openUrlExternally(modelData.url)
            }
            onObjectAdded: (index, object) => contextMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => contextMenu.removeItem(object)
        }
    }
}
