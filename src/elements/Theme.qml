pragma Singleton
import QtQuick
import Kelvane

// The look in effect: the colour roles of the generated scheme, the fixed
// colours of the two looks, the text styles and the shapes. Views take every
// colour from here, so they follow the look without code of their own.
QtObject {
    id: theme

    // Which look is in effect: the holder's mode, never the system's setting.
    readonly property bool dark: AppRoot.themeProvider.dark

    // Whether changes animate; every transition and fade of the views
    // follows this.
    readonly property bool animated: ThemeData.animated

    // 0 is the light look, 1 the dark one. Every colour below is mixed from
    // the two by this value, so a change of look cross-fades in 200 ms.
    property real darkness: dark ? 1 : 0
    Behavior on darkness {
        enabled: theme.animated
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    readonly property var _light: ThemeData.light
    readonly property var _dark: ThemeData.dark

    function _mix(a, b) {
        const t = darkness
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t,
                       a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }
    function _role(name) { return _mix(_light[name], _dark[name]) }

    // The colour with another opacity, for tints and highlights.
    function withAlpha(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    // Colour roles of the scheme. The design system's on-X roles (the ink on
    // X) are named textOnX here: QML takes names beginning with "on" and a
    // capital for signal handlers.
    readonly property color primary: _role("primary")
    readonly property color textOnPrimary: _role("onPrimary")
    readonly property color primaryContainer: _role("primaryContainer")
    readonly property color textOnPrimaryContainer: _role("onPrimaryContainer")
    readonly property color secondary: _role("secondary")
    readonly property color textOnSecondary: _role("onSecondary")
    readonly property color secondaryContainer: _role("secondaryContainer")
    readonly property color textOnSecondaryContainer: _role("onSecondaryContainer")
    readonly property color tertiary: _role("tertiary")
    readonly property color textOnTertiary: _role("onTertiary")
    readonly property color tertiaryContainer: _role("tertiaryContainer")
    readonly property color textOnTertiaryContainer: _role("onTertiaryContainer")
    readonly property color error: _role("error")
    readonly property color textOnError: _role("onError")
    readonly property color errorContainer: _role("errorContainer")
    readonly property color textOnErrorContainer: _role("onErrorContainer")
    readonly property color surface: _role("surface")
    readonly property color textOnSurface: _role("onSurface")
    readonly property color surfaceVariant: _role("surfaceVariant")
    readonly property color textOnSurfaceVariant: _role("onSurfaceVariant")
    readonly property color surfaceContainerLowest: _role("surfaceContainerLowest")
    readonly property color surfaceContainerLow: _role("surfaceContainerLow")
    readonly property color surfaceContainer: _role("surfaceContainer")
    readonly property color surfaceContainerHigh: _role("surfaceContainerHigh")
    readonly property color surfaceContainerHighest: _role("surfaceContainerHighest")
    readonly property color outline: _role("outline")
    readonly property color outlineVariant: _role("outlineVariant")
    readonly property color inverseSurface: _role("inverseSurface")
    readonly property color textOnInverseSurface: _role("inverseOnSurface")
    readonly property color inversePrimary: _role("inversePrimary")
    readonly property color scrim: _role("scrim")

    // The muted foreground of secondary texts and symbols.
    readonly property color muted: textOnSurfaceVariant

    // What the two looks fix beyond the scheme: the dark look's window and
    // card fill, and the cards' outline.
    readonly property color windowBackground: _role("windowBackground")
    readonly property color cardFill: _role("cardFill")
    readonly property color cardBorder: _role("cardBorder")

    // Status colours shared by the pages (tasks, log levels, messages), each
    // in a tone of its hue that small text keeps legible in the look.
    readonly property color red: _role("red")
    readonly property color green: _role("green")
    readonly property color orange: _role("orange")
    readonly property color blue: _role("blue")
    readonly property color teal: _role("teal")
    readonly property color grey: _role("grey")
    // Red and green as the ground of white words: a message bar, the button
    // of a destructive action.
    readonly property color redFill: _role("redFill")
    readonly property color greenFill: _role("greenFill")
    readonly property color textOnStatusFill: _role("onStatusFill")

    // A control that has the keyboard focus shows a ring of this colour.
    readonly property color focusRing: primary
    // A disabled button keeps its words legible on a grey ground: what it
    // says ("同步中...") is often why it is disabled.
    readonly property color disabledContainer: withAlpha(textOnSurface, 0.12)
    readonly property color disabledInk: muted

    // The colour of a log level: information blue, warning orange, error
    // red, success green.
    function levelColor(level) {
        return [blue, orange, red, green][level] || muted
    }

    // Shapes.
    readonly property int cardRadius: 12
    readonly property int fieldRadius: 8
    readonly property int buttonRadius: 8
    readonly property int fieldPadding: 12

    // Text styles: the design system's type scale, in one family.
    readonly property string fontFamily: ThemeData.fontFamily
    readonly property var _textStyles: ({
        displayLarge: [57, 400], displayMedium: [45, 400], displaySmall: [36, 400],
        headlineLarge: [32, 400], headlineMedium: [28, 400], headlineSmall: [24, 400],
        titleLarge: [22, 400], titleMedium: [16, 500], titleSmall: [14, 500],
        bodyLarge: [16, 400], bodyMedium: [14, 400], bodySmall: [12, 400],
        labelLarge: [14, 500], labelMedium: [12, 500], labelSmall: [11, 500]
    })
    function textSize(style) { return (_textStyles[style] || _textStyles.bodyMedium)[0] }
    function textWeight(style) { return (_textStyles[style] || _textStyles.bodyMedium)[1] }
}
