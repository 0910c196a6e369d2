import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings' updates section.
ColumnLayout {
    id: section
    property var updates: null
}
