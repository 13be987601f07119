import QtQuick
import QtTest
import KelvaneTest

// The two looks over the real program: what is stored decides the first
// look, the side navigation's switch flips and stores it, and every card
// follows.
ProgramTestCase {
    id: test
    name: "Theme"


    function cleanup() {
        stopProgram()
    }

    function test_nothingStoredIsDarkAndOneFlipIsLightAfterRestart() {
        startProgram("themeSwitch")
        compare(item("themeLabel").text, "深色模式")
        verify(item("themeSwitch").checked)
        verify(!TestSupport.hasPreference("theme_mode"))

        mouseClick(item("themeSwitch"))
        tryCompare(item("themeLabel"), "text", "浅色模式")
        verify(!item("themeSwitch").checked)
        compare(TestSupport.preference("theme_mode"), "light")

        startProgram("themeSwitch")
        compare(item("themeLabel").text, "浅色模式")
        verify(!item("themeSwitch").checked)
    }

    function test_twoFlipsEndDarkAndStoreIt() {
        startProgram("themeSwitch")
        mouseClick(item("themeSwitch"))
        tryCompare(item("themeLabel"), "text", "浅色模式")
        mouseClick(item("themeSwitch"))
        tryCompare(item("themeLabel"), "text", "深色模式")
        verify(item("themeSwitch").checked)
        compare(TestSupport.preference("theme_mode"), "dark")
    }

    function test_storedTextOtherThanLightIsDark_data() {
        return [
            { tag: "Light", stored: "Light" },
            { tag: "system", stored: "system" },
            { tag: "dark", stored: "dark" }
        ]
    }
    function test_storedTextOtherThanLightIsDark(data) {
        TestSupport.writePreferences(JSON.stringify({ theme_mode: data.stored }))
        startProgram("themeSwitch")
        compare(item("themeLabel").text, "深色模式")
        verify(item("themeSwitch").checked)
        // Reading is not writing: the stored text stays as it was.
        compare(TestSupport.preference("theme_mode"), data.stored)
    }

    function test_cardsAndWindowFollowTheLook() {
        startProgram("themeSwitch")
        const card = TestSupport.createItem("import Kelvane; Card { width: 200; height: 80 }")
        verify(card)
        compare(String(window.color), "#141414")
        compare(String(card.background.color), "#1f1f1f")
        compare(String(card.background.border.color), "#6c6c6c")
        compare(card.background.border.width, 1)
        compare(card.background.radius, 12)

        mouseClick(item("themeSwitch"))
        // The colours cross-fade rather than jump, and end on the light look.
        const seen = []
        tryVerify(() => {
            seen.push(String(card.background.border.color))
            return seen[seen.length - 1] === "#8a8a8a"
        }, 1000, "the light border")
        verify(seen.some(c => c !== "#6c6c6c" && c !== "#8a8a8a"), "colours in between: " + seen)
        verify(String(window.color) !== "#141414")
        compare(card.background.radius, 12)
    }
}
