import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Iridane.Support

// The main window's content: whether the browser extension is enabled, the button that opens
// the browser where it is managed, three steps to enable it, and the links.
Item {
    id: view
    objectName: "safariHomeView"

    // The state last reported: true, false, or undefined before any report or without a state.
    property var active: undefined
    // How many reports arrived since the view was created.
    property int reportCount: 0
    readonly property color lilas: Qt.rgba(0.65, 0.58, 0.98, 1)
    readonly property color tipping: Qt.rgba(1.0, 0.87, 0.0, 1)
    readonly property bool enabledPresentation: active === true

    implicitWidth: 520
    implicitHeight: 640
    readonly property size minimumSize: Qt.size(480, 560)

    function verifier() { status.verifier() }
    function openSettings() { status.openSettings() }

    SystemPalette { id: system }
    readonly property color secondary: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.62)
    readonly property color cardFill: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.05)

    ExtensionStatus {
        id: status
        onReported: (state) => {
            view.active = state
            view.reportCount += 1
        }
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive) view.verifier()
        }
    }

    Component.onCompleted: verifier()

    // The status card's button is the window's default action: Return reaches it wherever the
    // focus is (the toolbar after a click, the view), while an open menu or popup keeps its own
    // Return.
    focus: true
    Shortcut {
        objectName: "defaultAction"
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        onActivated: statusButton.clicked()
    }

    SignatureFooterModifier {
        anchors.fill: parent
        appName: "Iridane"
        appSite: SignatureLinks.productSite
        showsCoffee: true
        cardWidth: 240

        ScrollView {
            id: scroll
            anchors.fill: parent
            contentWidth: availableWidth
            contentHeight: column.implicitHeight + 56
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: column
                x: 28
                y: 28
                width: Math.min(scroll.availableWidth, 560) - 56
                spacing: 18

                // Header
                RowLayout {
                    spacing: 14
                    Image {
                        objectName: "icone"
                        source: "image://appicon/icon"
                        sourceSize: Qt.size(112, 112)
                        Layout.preferredWidth: 56
                        Layout.preferredHeight: 56
                        smooth: true
                        Accessible.ignored: true
                    }
                    ColumnLayout {
                        spacing: 2
                        Text {
                            text: "Iridane"
                            font.pixelSize: Fonts.title
                            font.bold: true
                            color: system.windowText
                        }
                        Text {
                            text: status.guide.tagline
                            font.pixelSize: Fonts.body
                            color: view.secondary
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                        }
                    }
                }

                // Status card
                Rectangle {
                    objectName: "statut"
                    Layout.fillWidth: true
                    implicitHeight: statusRow.implicitHeight + 32
                    radius: 16
                    color: view.cardFill

                    RowLayout {
                        id: statusRow
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 14
                        Symbol {
                            objectName: "statusSymbol"
                            name: view.enabledPresentation ? "checkmark.circle.fill" : "puzzlepiece.extension.fill"
                            color: view.enabledPresentation ? "#34c759" : view.lilas
                            size: 30
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text {
                                objectName: "statusTitle"
                                text: view.enabledPresentation ? "Extension activée" : "Extension à activer"
                                font.pixelSize: Fonts.headline
                                font.weight: Font.DemiBold
                                color: system.windowText
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "statusSubtitle"
                                text: view.enabledPresentation ? status.guide.enabledSubtitle : "Une minute, et c'est fait."
                                font.pixelSize: Fonts.callout
                                color: view.secondary
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                            }
                        }
                        TintedButton {
                            id: statusButton
                            objectName: "statusButton"
                            text: view.enabledPresentation ? status.guide.settingsButton : status.guide.enableButton
                            prominent: true
                            large: true
                            tint: view.lilas
                            onClicked: view.openSettings()
                        }
                    }
                }

                // Steps card
                Rectangle {
                    objectName: "etapes"
                    Layout.fillWidth: true
                    implicitHeight: steps.implicitHeight
                    radius: 16
                    color: view.cardFill

                    ColumnLayout {
                        id: steps
                        width: parent.width
                        spacing: 0
                        Repeater {
                            // The detected browser's own steps (ExtensionGuide).
                            model: status.guide.steps
                            delegate: ColumnLayout {
                                required property var modelData
                                required property int index
                                spacing: 0
                                Layout.fillWidth: true
                                Rectangle {
                                    visible: index > 0
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 52
                                    implicitHeight: 1
                                    color: Qt.rgba(system.windowText.r, system.windowText.g, system.windowText.b, 0.1)
                                }
                                RowLayout {
                                    objectName: "etape" + (index + 1)
                                    Layout.fillWidth: true
                                    Layout.margins: 14
                                    spacing: 14
                                    Rectangle {
                                        Layout.alignment: Qt.AlignTop
                                        implicitWidth: 26
                                        implicitHeight: 26
                                        radius: 8
                                        color: view.lilas
                                        Text {
                                            anchors.centerIn: parent
                                            text: (index + 1).toString()
                                            font.pixelSize: Fonts.headline
                                            font.weight: Font.DemiBold
                                            color: "white"
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.alignment: Qt.AlignTop
                                        Layout.fillWidth: true
                                        spacing: 3
                                        Text {
                                            text: modelData.title
                                            font.pixelSize: Fonts.headline
                                            font.weight: Font.DemiBold
                                            color: system.windowText
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                        }
                                        Text {
                                            objectName: "etapeDetail" + (index + 1)
                                            text: modelData.detail
                                            font.pixelSize: Fonts.callout
                                            color: view.secondary
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "ensuite"
                    text: status.guide.afterwards
                    font.pixelSize: Fonts.body
                    color: view.secondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                RowLayout {
                    spacing: 10
                    TintedButton {
                        objectName: "siteButton"
                        text: "Site d'Iridane"
                        symbolName: "globe"
                        onClicked: Qt.openUrlExternally(SignatureLinks.productSite)
                    }
                    TintedButton {
                        objectName: "coffeeButton"
                        text: "Offrir un café"
                        symbolName: "cup.and.saucer.fill"
                        prominent: true
                        tint: view.tipping
                        labelColor: "black"
                        onClicked: Qt.openUrlExternally(SignatureLinks.coffee)
                    }
                }

                Text {
                    text: "Gratuit, pour toujours. Aucun compte, aucune donnée envoyée : tout reste sur ton ordinateur."
                    font.pixelSize: Fonts.footnote
                    color: view.secondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}
