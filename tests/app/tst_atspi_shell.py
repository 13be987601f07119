"""The theme switch of the built program, worked over AT-SPI as a screen
reader or UI automation works it, and with a real mouse click.

Usage: xvfb-run -a /usr/bin/python3 tst_atspi_shell.py PATH/TO/kelvane

Qt Quick 6.4 answers a "Toggle" or "Press" action on a Switch by flipping its
checked property behind the control's back, without toggled() or clicked();
our switch answers the action itself, as a click does, and this shows it.
"""

import os
import sys
import unittest

# The suite leaves nothing behind in the source tree, compiled modules included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "atspi"))
import kelvane_atspi as ka  # noqa: E402

DARK, LIGHT = "深色模式", "浅色模式"


class ThemeSwitch(unittest.TestCase):
    def start(self):
        program = ka.Program(ka.PROGRAM, preferences='{"theme_mode": "dark"}')
        program.start()
        self.addCleanup(program.stop)
        return program

    def dark_switch(self, program):
        switch = program.find(DARK, roles="check box")
        self.assertIn("checked", ka.states(switch), "the dark look starts with its switch on")
        return switch

    def light_look_in_effect(self, program, timeout):
        """Whether the label says light and the light look was stored."""
        def light():
            stored = (program.preferences_json() or {}).get("theme_mode")
            return stored == "light" and program.exists(LIGHT, roles="label", timeout=0)
        try:
            return ka.poll("the light look", light, timeout)
        except ka.AtspiFailure:
            return False

    def assert_light(self, program):
        self.assertTrue(self.light_look_in_effect(program, 10),
                        f"the light look did not come: label {LIGHT!r} present: "
                        f"{program.exists(LIGHT, timeout=0)}, stored preferences: "
                        f"{program.preferences_json()}")
        switch = program.find(LIGHT, roles="check box")
        self.assertNotIn("checked", ka.states(switch), "the switch shows the light look as off")

    def test_accessibility_action_changes_the_look(self):
        program = self.start()
        switch = self.dark_switch(program)
        actions = ka.action_names(switch)
        action = next((name for name in ("Toggle", "Press") if name in actions), None)
        self.assertIsNotNone(action, f"the switch offers neither Toggle nor Press: {actions}")
        ka.do_action(switch, action)
        self.assert_light(program)

    def test_real_click_changes_the_look(self):
        program = self.start()
        switch = self.dark_switch(program)
        with ka.XDisplay() as display:
            display.click(switch)
        self.assert_light(program)


if __name__ == "__main__":
    ka.run_tests()
