"""A new user adds an account with one bucket to the built program, only
through AT-SPI: the fields are filled through the editable-text interface,
the region is chosen from its drop-down, every button is worked by its
action. The account then shows in the list, and still does after a restart.

Usage: xvfb-run -a /usr/bin/python3 tst_atspi_accounts.py PATH/TO/kelvane
(inside a D-Bus session with an unlocked Secret Service keyring, where the
program keeps the AccessKey Secret).
"""

import json
import os
import sys
import unittest

# The suite leaves nothing behind in the source tree, compiled modules included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "atspi"))
import kelvane_atspi as ka  # noqa: E402


NAME = "我的阿里云账户"
KEY_ID = "LTAI5tKelvaneAtspi01"
SECRET = "atspi-secret-value-0123456789"
CONFIG, BUCKET = "生产图片", "prod-images"
REGION_LABEL, REGION = "美国东部1（弗吉尼亚）", "us-east-1"


def stored(program, key):
    return [json.loads(text) for text in (program.preferences_json() or {}).get(key, [])]


class AddAnAccount(unittest.TestCase):

    def fill(self, program, label, value):
        field = program.find(label, roles=("text", "password text"))
        self.assertIn("EditableText", ka._interfaces(field), f"{label!r} cannot be filled over AT-SPI")
        ka.set_text(field, value)
        # Read back through the tree: the form took it.
        if label != "AccessKey Secret":
            ka.poll(f"{label!r} to read {value!r}", lambda: ka.text(field) == value, 5.0)
        else:
            self.assert_bullets(field, value)

    def assert_bullets(self, field, secret):
        """A password field reads as it shows: one bullet a character, never the secret."""
        ka.poll("the secret field to read as bullets", lambda: len(ka.text(field)) == len(secret), 10.0)
        shown = ka.text(field)
        self.assertEqual(len(set(shown)), 1, shown)
        self.assertFalse(set(shown) & set(secret), f"the secret leaks over AT-SPI: {shown!r}")

    def press(self, program, name, roles=("push button",)):
        ka.do_action(program.find(name, roles=roles), "Press")

    def test_a_new_user_adds_an_account_and_it_stays(self):
        program = ka.Program(ka.PROGRAM, preferences=json.dumps({"theme_mode": "dark"}))
        with program:
            self.press(program, "账户管理", roles=("page tab", "push button"))
            self.press(program, "新增账户")
            program.find("新增账户", roles=("heading", "label"))

            self.fill(program, "账户名称", NAME)
            self.fill(program, "AccessKey ID", KEY_ID)
            self.fill(program, "AccessKey Secret", SECRET)
            self.press(program, "添加存储桶")
            self.fill(program, "配置名称", CONFIG)
            self.fill(program, "Bucket 名称", BUCKET)

            region = program.find("地域 (Region)", roles="combo box")
            ka.do_action(region, "Press")
            choice = program.find(REGION_LABEL, roles=("list item", "menu item", "push button"))
            ka.do_action(choice, "Press")
            ka.poll("the endpoint of the region", lambda: ka.text(program.find("Endpoint", roles="text"))
                    == f"oss-{REGION}.aliyuncs.com", 5.0)

            self.press(program, "保存")
            # The save stores the account first and its buckets after it: wait
            # for the whole save, not for its first step.
            ka.poll("the account and its bucket stored",
                    lambda: stored(program, "accounts") and stored(program, "bucket_configs"), 10.0)
            accounts = stored(program, "accounts")
            self.assertEqual([(a["name"], a["accessKeyId"]) for a in accounts], [(NAME, KEY_ID)])
            configs = stored(program, "bucket_configs")
            self.assertEqual([(c["name"], c["bucketName"], c["region"], c["endpoint"], c["accountId"])
                              for c in configs],
                             [(CONFIG, BUCKET, REGION, f"oss-{REGION}.aliyuncs.com", accounts[0]["id"])])
            with open(os.path.join(program.config_dir, "preferences.json"), encoding="utf-8") as f:
                self.assertNotIn(SECRET, f.read(), "the secret belongs in the keyring only")

            # Back on the list, and there again after a restart.
            program.find(NAME, roles="label")
            program.find("AccessKey ID: LTAI****pi01", roles="label")
            program.restart()
            self.press(program, "账户管理", roles=("page tab", "push button"))
            program.find(NAME, roles="label")
            program.find(f"{BUCKET} ({REGION})", roles="label")

            # The secret came back from the keyring with the account.
            ka.do_action(program.find("编辑", roles="push button"), "Press")
            secret = program.find("AccessKey Secret", roles=("text", "password text"))
            self.assert_bullets(secret, SECRET)
            # Shown by the eye, it reads as it shows again.
            self.press(program, "显示")
            ka.poll("the shown secret", lambda: ka.text(secret) == SECRET, 10.0)


if __name__ == "__main__":
    ka.run_tests()
