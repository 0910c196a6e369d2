pragma Singleton
import QtQuick

// Text sizes of the desktop's type scale, in pixels.
QtObject {
    readonly property int title: 22
    readonly property int headline: 13
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int footnote: 10
}
