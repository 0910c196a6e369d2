import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion.impl
import Iridane.Support

// The toolbar's appearance button: pressing it toggles light and dark; its menu offers
// "Automatique", "Clair" and "Sombre". Ctrl+Maj+L toggles too.
Item {
    id: control
    objectName: "themeToggleButton"
    property alias storageKey: model.storageKey
    property alias systemText: model.systemText
    property alias lightText: model.lightText
    property alias darkText: model.darkText
    property alias fades: model.fades
    // A function taking the choice (0 system, 1 light, 2 dark); null for the default action.
    property var apply: null
    readonly property alias model: model
    readonly property string toggleTitle: "Basculer en mode clair / sombre"
    readonly property alias menu: menu

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    function toggle() { model.toggle() }
    function hex(colour) {
        const twoDigits = (component) => ("0" + Math.round(component * 255).toString(16)).slice(-2)
        return twoDigits(colour.r) + twoDigits(colour.g) + twoDigits(colour.b) + twoDigits(colour.a)
    }
    function select(choice) { model.select(choice) }

    ThemeToggleButtonModel {
        id: model
        apply: control.apply === null ? undefined : control.apply
    }

    SystemPalette { id: system }

    // The symbol changes with a small replace transition.
    property real symbolIn: 1
    Connections {
        target: model
        function onChoiceChanged() {
            symbolSpring.stop()
            control.symbolIn = 0.4
            symbolSpring.restart()
        }
    }
    SpringAnimation {
        id: symbolSpring
        target: control
        property: "symbolIn"
        to: 1
        spring: Motion.stiffness(0.5, 0.85)
        damping: Motion.damping(0.5, 0.85)
        epsilon: 0.001
    }

    Row {
        id: row
        spacing: 0
        ToolButton {
            id: primary
            objectName: "themePrimary"
            text: "Apparence"
            display: AbstractButton.IconOnly
            onClicked: control.toggle()
            implicitWidth: 34
            contentItem: Item {
                implicitWidth: 18
                implicitHeight: 18
                Symbol {
                    objectName: "themeSymbol"
                    anchors.centerIn: parent
                    name: model.symbol
                    color: system.windowText
                    size: 16
                    opacity: Math.min(1, control.symbolIn)
                    scale: control.symbolIn
                }
            }
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Basculer en mode clair / sombre (Ctrl+Maj+L)"
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: "Apparence : " + model.title
            Accessible.description: "Basculer en mode clair / sombre"
            Accessible.onPressAction: control.toggle()
        }
        ToolButton {
            objectName: "themeMenuIndicator"
            implicitWidth: 18
            text: "▾"
            font.pixelSize: 10
            onClicked: menu.popup(primary, 0, primary.height)
            Accessible.name: "Apparence"
            Accessible.description: "Choisir l'apparence"
        }
    }

    // One choice among three: a radio mark shows the current one.
    ButtonGroup {
        id: choiceGroup
        exclusive: true
    }

    Menu {
        id: menu
        objectName: "themeMenu"
        title: "Apparence"
        width: 280
        Instantiator {
            model: control.model.choices
            delegate: MenuItem {
                id: choiceItem
                required property var modelData
                text: modelData.title
                icon.source: "image://symbol/" + modelData.symbol + "/" + control.hex(system.windowText)
                icon.color: "transparent"
                checkable: true
                ButtonGroup.group: choiceGroup
                indicator: RadioIndicator {
                    objectName: "radioMark"
                    x: choiceItem.mirrored ? choiceItem.width - width - choiceItem.rightPadding : choiceItem.leftPadding
                    y: choiceItem.topPadding + (choiceItem.availableHeight - height) / 2
                    control: choiceItem
                }
                checked: control.model.choice === modelData.value
                onTriggered: {
                    control.select(modelData.value)
                    checked = Qt.binding(() => control.model.choice === modelData.value)
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {}
        MenuItem {
            text: control.toggleTitle
            onTriggered: control.toggle()
        }
    }

    // Only its shortcut is effective: it is transparent, empty and hidden from accessibility.
    Button {
        objectName: "themeShortcutButton"
        width: 0
        height: 0
        opacity: 0
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        action: Action {
            text: control.toggleTitle
            shortcut: "Ctrl+Shift+L"
            onTriggered: control.toggle()
        }
    }
}
