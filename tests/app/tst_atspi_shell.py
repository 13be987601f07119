"""The theme switch of the built program, worked over AT-SPI as a screen
reader or UI automation works it, and with a real mouse click; the
close-action dialog's choices as a screen reader finds them.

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



class CloseDialog(unittest.TestCase):
    def test_choices_are_round_selectors_the_chosen_one_checked(self):
        program = ka.Program(ka.PROGRAM, preferences='{"theme_mode": "dark"}')
        program.start()
        self.addCleanup(program.stop)
        with ka.XDisplay() as x:
            x.ask_to_close(ka.poll("the window on the display", lambda: x.program_windows(program.process.pid))[0])
        minimize = program.find("最小化到系统托盘", roles="radio button", showing=True)
        leave = program.find("退出程序", roles="radio button", showing=True)
        self.assertIn("checked", ka.states(minimize), "the choice drawn selected is reported checked")
        self.assertNotIn("checked", ka.states(leave))
        ka.do_action(leave, "Press")
        ka.poll("退出程序 checked", lambda: "checked" in ka.states(leave), 5)
        self.assertNotIn("checked", ka.states(minimize), "one choice at a time")
        ka.do_action(program.find("取消", roles="push button", showing=True), "Press")
        ka.poll("the dialog gone", lambda: not program.exists("退出程序", roles="radio button", timeout=0), 10)
        self.assertNotIn("close_action_set", program.preferences_json() or {})

if __name__ == "__main__":
    ka.run_tests()
