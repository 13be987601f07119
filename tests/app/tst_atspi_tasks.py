"""The dashboard, the task list and the task editor of the built program,
worked only through AT-SPI: every control is looked up by the text it shows
(or its tooltip) and worked by its accessibility action, as a screen reader
or UI automation would, and what it did is read back from the stored
preferences and from the tree.

Usage: xvfb-run -a /usr/bin/python3 tst_atspi_tasks.py PATH/TO/kelvane

No OSS server is reachable: the bucket's endpoint lies under ".invalid", a
name that never resolves, so a run ends at once in an error log. That is
enough to see that a run was started and by which task.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

# The suite leaves nothing behind in the source tree, compiled modules included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "atspi"))
import kelvane_atspi as ka  # noqa: E402


ACCOUNT_ID = "0b6f3c1e-5a2d-4c8e-9f1a-2d3e4f5a6b7c"
BUCKET_ID = "1c7a4d2f-6b3e-4d9f-8a2b-3e4f5a6b7c8d"
PHOTOS_ID = "2d8b5e3a-7c4f-4e1a-9b3c-4f5a6b7c8d9e"
DOCS_ID = "3e9c6f4b-8d5a-4f2b-8c4d-5a6b7c8d9e0f"
ACCOUNT, BUCKET_CONFIG, BUCKET = "测试账户", "备份桶", "kelvane-bkt"
# The disabled task comes first: a run of all goes through the tasks in
# order, so once the enabled one has its log, the disabled one was passed.
PHOTOS, DOCS = "照片归档", "文档备份"
CREATED = "2026-12-15T09:05:00.000"


def task(task_id, name, local_path, remote_path, interval, enabled):
    return ka.record(id=task_id, name=name, accountId=ACCOUNT_ID, bucketConfigId=BUCKET_ID,
                  localPath=local_path, remotePath=remote_path, syncDirection="upload",
                  intervalMinutes=interval, isEnabled=enabled, lastSyncAt=None, status="idle",
                  lastError=None, createdAt=CREATED)


def profile(folder):
    return json.dumps({
        "theme_mode": "dark",
        "accounts": [ka.record(id=ACCOUNT_ID, name=ACCOUNT, accessKeyId="LTAI5tKelvaneTest",
                            createdAt=CREATED)],
        "bucket_configs": [ka.record(id=BUCKET_ID, accountId=ACCOUNT_ID, name=BUCKET_CONFIG,
                                  bucketName=BUCKET, endpoint="oss-kelvane-test.invalid",
                                  region="oss-kelvane-test", createdAt=CREATED)],
        "sync_tasks": [
            task(PHOTOS_ID, PHOTOS, os.path.join(folder, "photos"), "", 1440, False),
            task(DOCS_ID, DOCS, os.path.join(folder, "docs"), "docs/", 0, True),
        ],
    }, ensure_ascii=False)


class TaskControls(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="kelvane-atspi-data-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.folder = folder
        for sub in ("photos", "docs"):
            os.makedirs(os.path.join(folder, sub))
        with open(os.path.join(folder, "docs", "readme.txt"), "w", encoding="utf-8") as f:
            f.write("kelvane\n")
        self.program = ka.Program(ka.PROGRAM, preferences=profile(folder))
        self.program.start()
        self.addCleanup(self.program.stop)
        self.seeded_tasks = self.stored("sync_tasks")

    # -- what is stored ----------------------------------------------------

    def stored(self, key):
        """A stored list of records, decoded; [] when the list is not there."""
        prefs = self.program.preferences_json() or {}
        return [json.loads(text) for text in prefs.get(key, [])]

    def stored_task(self, task_id):
        return next((t for t in self.stored("sync_tasks") if t["id"] == task_id), None)

    def logs_of(self, task_id):
        return [log for log in self.stored("sync_logs") if log["taskId"] == task_id]

    def wait_stored(self, what, probe, timeout=20):
        try:
            return ka.poll(what, probe, timeout)
        except ka.AtspiFailure as failure:
            self.fail(f"{failure}; stored now: {self.program.preferences_json()}")

    def assert_run_finished(self, task_id):
        """The task's one run ended in a log of its own and a stored outcome."""
        logs = self.wait_stored(f"a log of task {task_id}",
                                lambda: (self.stored_task(task_id) or {}).get("lastSyncAt")
                                and self.logs_of(task_id))
        self.assertEqual(len(logs), 1, logs)
        # A run that got as far as the network and failed there, not one
        # refused for want of its account or bucket.
        self.assertEqual(logs[0]["level"], "error", logs[0])
        self.assertIn("同步失败: ", logs[0]["message"])
        stored = self.stored_task(task_id)
        self.assertEqual(stored["status"], "error", stored)
        self.assertEqual(stored["lastError"], logs[0]["message"])

    # -- the tree ----------------------------------------------------------

    def find(self, name, roles=None, root=None, timeout=15.0):
        """The showing accessible called name: pages left behind stay in the tree."""
        return self.program.find(name, roles, root=root, timeout=timeout, showing=True)

    def press(self, name, roles=("push button",), root=None):
        node = self.find(name, roles, root)
        ka.do_action(node, "Press")
        return node

    def wait_gone(self, name, roles=None, timeout=15.0):
        def gone():
            return not any(ka._name(node) == name and (not roles or ka._role(node) in roles)
                           and ka.showing(node) for node in ka.walk(self.program.app))
        try:
            ka.poll(f"{name!r} to go away", gone, timeout)
        except ka.AtspiFailure as failure:
            self.fail(f"{failure}\nnamed accessibles now:\n  {ka.describe(self.program.app)}")

    def card(self, task_name):
        """The showing card of a task: the panel holding a label with its name."""
        def match():
            for node in ka.walk(self.program.app):
                if ka._role(node) != "panel" or not ka.showing(node):
                    continue
                for index in range(node.get_child_count()):
                    child = node.get_child_at_index(index)
                    if child is not None and ka._role(child) == "label" and ka._name(child) == task_name:
                        return node
            return None
        return ka.poll(f"the card of {task_name!r}", match, 15)

    def go_to(self, page):
        # Qt Quick 6.4 exposes the navigation items as push buttons, whatever
        # role they ask for; either is fine here.
        self.press(page, ("page tab", "push button"))
        self.find(page, "heading")

    def below_the_fold(self, name, roles):
        """A control of the editor's lower part, which a 720-pixel window
        shows only when scrolled to: there but not showing. Its name is unique
        to the editor."""
        return self.program.find(name, roles, timeout=15)

    def choose(self, combo_label, entry):
        combo = self.below_the_fold(combo_label, "combo box")
        ka.do_action(combo, "Press")
        # Entries exist only while the list is open. Opened from below the
        # fold, the list need not be on screen either.
        ka.do_action(self.program.find(entry, "list item", timeout=15), "Press")
        # The list closes once an entry is chosen.
        self.wait_gone(entry, ("list item",))

    def assert_shows_task(self, task_name):
        """The editor's name field, once it shows the task's name: the form
        is filled just after the page's first frame."""
        field = self.find("任务名称", "text")
        try:
            ka.poll(f"the editor to show {task_name!r}", lambda: ka.text(field) == task_name, 10)
        except ka.AtspiFailure as failure:
            self.fail(f"{failure}; the name field says {ka.text(field)!r}")
        return field

    def checked(self, name, roles):
        return "checked" in ka.states(self.below_the_fold(name, roles))

    # -- the task list -----------------------------------------------------

    def test_task_list_switch_and_run(self):
        self.assertFalse(any(ka.showing(n) for n in ka.walk(self.program.app)
                             if ka._name(n) == "新建任务"), "the dashboard comes first")
        self.go_to("同步任务")
        self.find("新建任务", "push button")
        self.wait_gone("立即同步全部")

        switch = self.find("启用 " + PHOTOS, "check box")
        self.assertNotIn("checked", ka.states(switch))
        ka.do_action(switch, "Toggle")
        self.wait_stored("the photo task switched on",
                         lambda: self.stored_task(PHOTOS_ID)["isEnabled"] is True)
        ka.poll("the switch to show it on", lambda: "checked" in ka.states(switch), 5)
        self.assertTrue(self.stored_task(DOCS_ID)["isEnabled"], "the other task is left alone")
        ka.do_action(switch, "Toggle")
        self.wait_stored("the photo task switched off again",
                         lambda: self.stored_task(PHOTOS_ID)["isEnabled"] is False)
        ka.poll("the switch to show it off", lambda: "checked" not in ka.states(switch), 5)

        self.press("立即同步", root=self.card(DOCS))
        self.assert_run_finished(DOCS_ID)
        self.assertEqual(self.logs_of(PHOTOS_ID), [], "only the task whose button it was ran")
        self.assertIsNone(self.stored_task(PHOTOS_ID).get("lastSyncAt"))

    def test_task_menu_edit_and_delete(self):
        self.go_to("同步任务")

        self.press("更多操作", root=self.card(DOCS))
        self.press("编辑任务", "menu item")
        self.find("编辑同步任务", "heading")
        self.assert_shows_task(DOCS)
        self.press("取消")
        self.wait_gone("编辑同步任务")
        self.find("新建任务", "push button")

        self.press("更多操作", root=self.card(PHOTOS))
        self.press("删除任务", "menu item")
        dialog = self.find("删除任务", "dialog")
        self.assertTrue(any(PHOTOS in ka._name(n) for n in ka.walk(dialog)),
                        f"the dialog names the task: {ka.describe(dialog)}")
        self.press("取消", root=dialog)
        self.wait_gone("删除任务", ("dialog",))
        self.find("启用 " + PHOTOS, "check box")

        self.press("更多操作", root=self.card(PHOTOS))
        self.press("删除任务", "menu item")
        self.press("删除", root=self.find("删除任务", "dialog"))
        self.wait_stored("the photo task gone from the store",
                         lambda: [t["id"] for t in self.stored("sync_tasks")] == [DOCS_ID])
        self.wait_gone("启用 " + PHOTOS)
        # Cancelling stored nothing: what is left is the seeded task as it was.
        self.assertEqual(self.stored_task(DOCS_ID),
                         next(t for t in self.seeded_tasks if t["id"] == DOCS_ID))

    # -- the task editor ---------------------------------------------------

    def test_new_task_without_folder_is_refused(self):
        self.go_to("同步任务")
        self.press("新建任务")
        self.find("新建同步任务", "heading")

        name = self.find("任务名称", "text")
        ka.set_text(name, "夜间备份 2", self.program)
        ka.poll("the typed name", lambda: ka.text(name) == "夜间备份 2", 5)
        self.choose("选择账户", ACCOUNT)
        self.choose("选择存储桶", f"{BUCKET_CONFIG} ({BUCKET})")
        ka.do_action(self.below_the_fold("双向同步", "radio button"), "Press")
        ka.poll("two-way chosen", lambda: self.checked("双向同步", "radio button"), 5)
        self.assertFalse(self.checked("上传（本地→OSS）", "radio button"), "one direction at a time")
        self.choose("自动同步间隔", "每天")
        enabled = self.find("启用任务", "check box")
        self.assertIn("checked", ka.states(enabled), "a new task starts enabled")
        ka.do_action(enabled, "Toggle")
        ka.poll("the task switched off", lambda: "checked" not in ka.states(enabled), 5)

        self.assertIn("read only", ka.states(self.find("本地同步文件夹", "text")),
                      "the folder comes from the picker only")
        self.assertNotIn("read only", ka.states(name))
        self.press("保存")
        self.find("请选择本地文件夹", "label")
        # Only the folder is missing: name, account and bucket were taken.
        for complaint in ("请输入任务名称", "请选择账户", "请选择存储桶"):
            self.assertFalse(self.program.exists(complaint, "label", timeout=0), complaint)
        self.find("新建同步任务", "heading")
        self.assertEqual(self.stored("sync_tasks"), self.seeded_tasks)

        self.press("取消")
        self.wait_gone("新建同步任务")
        self.find("新建任务", "push button")
        self.assertEqual(self.stored("sync_tasks"), self.seeded_tasks)

    def test_new_task_with_a_folder_from_the_picker(self):
        """A folder chosen in the program's own picker by accessibility
        actions alone: a typed path, a sub-folder opened, the shown folder
        chosen; then the task is saved with it."""
        self.go_to("同步任务")
        self.press("新建任务")
        self.find("新建同步任务", "heading")
        ka.set_text(self.find("任务名称", "text"), "选来的文件夹", self.program)
        self.choose("选择账户", ACCOUNT)
        self.choose("选择存储桶", f"{BUCKET_CONFIG} ({BUCKET})")

        ka.do_action(self.below_the_fold("浏览", "push button"), "Press")
        dialog = self.find("选择本地同步文件夹", "dialog")
        ka.set_text(self.find("文件夹路径", "text", root=dialog), self.folder, self.program)
        self.press("前往", root=dialog)
        self.press("docs", ("list item", "push button"), root=dialog)
        ka.poll("the picker to show docs", lambda: ka.text(self.find("文件夹路径", "text", root=dialog))
                == os.path.join(self.folder, "docs"), 10)
        self.press("选择此文件夹", root=dialog)
        self.wait_gone("选择本地同步文件夹", ("dialog",))
        field = self.below_the_fold("本地同步文件夹", "text")
        ka.poll("the chosen folder in the field", lambda: ka.text(field) == os.path.join(self.folder, "docs"), 10)

        self.press("保存")
        self.wait_gone("新建同步任务")
        stored = self.wait_stored("the new task", lambda: next(
            (t for t in self.stored("sync_tasks") if t["name"] == "选来的文件夹"), None))
        self.assertEqual(stored["localPath"], os.path.join(self.folder, "docs"))

    def test_edited_task_is_stored_with_every_choice(self):
        # From the dashboard card: the drop-down of intervals shows nothing of
        # its choice over AT-SPI, so the stored task is what tells.
        self.press("编辑", root=self.card(DOCS))
        self.find("编辑同步任务", "heading")
        name = self.assert_shows_task(DOCS)

        ka.set_text(name, "晚间文档", self.program)
        ka.set_text(self.find("OSS 路径前缀（可选）", "text"), "backup/docs/", self.program)
        # A new account choice clears the bucket; choosing it again is what saves.
        self.choose("选择账户", ACCOUNT)
        self.choose("选择存储桶", f"{BUCKET_CONFIG} ({BUCKET})")
        ka.do_action(self.below_the_fold("双向同步", "radio button"), "Toggle")
        self.choose("自动同步间隔", "每天")
        ka.do_action(self.find("启用任务", "check box"), "Toggle")
        self.press("保存")

        self.wait_gone("编辑同步任务")
        stored = self.wait_stored("the edited task", lambda: (self.stored_task(DOCS_ID) or {})
                                  .get("name") == "晚间文档" and self.stored_task(DOCS_ID))
        seeded = next(t for t in self.seeded_tasks if t["id"] == DOCS_ID)
        self.assertEqual(stored, dict(seeded, name="晚间文档", remotePath="backup/docs/",
                                      syncDirection="bidirectional", intervalMinutes=1440,
                                      isEnabled=False))
        self.card("晚间文档")

    def test_exclude_patterns_are_read_and_written(self):
        # A task stored before there were patterns shows none; what is set
        # over AT-SPI is stored one pattern a line.
        self.press("编辑", root=self.card(DOCS))
        self.find("编辑同步任务", "heading")
        self.assert_shows_task(DOCS)
        field = self.below_the_fold("排除规则", "text")
        self.assertEqual(ka.text(field), "")
        self.assertIn("EditableText", ka._interfaces(field))
        ka.set_text(field, "*.log\n/build/")
        # Qt Quick's text of several lines parts them with U+2029, the
        # paragraph separator, where the field holds a line feed.
        ka.poll("the patterns in their field",
                lambda: ka.text(field).replace("\u2029", "\n") == "*.log\n/build/", 5.0)
        self.press("保存")
        self.wait_gone("编辑同步任务")
        stored = self.wait_stored("the task's patterns", lambda: (self.stored_task(DOCS_ID) or {})
                                  .get("excludePatterns"))
        self.assertEqual(stored, ["*.log", "/build/"])

    # -- the dashboard -----------------------------------------------------

    def test_dashboard_runs_and_close_setting(self):
        # A card's own button runs even a disabled task.
        self.press("立即同步", root=self.card(PHOTOS))
        self.assert_run_finished(PHOTOS_ID)

        self.press("立即同步全部")
        self.assert_run_finished(DOCS_ID)
        self.assertEqual(len(self.logs_of(PHOTOS_ID)), 1, "the disabled task was passed over")
        self.find("立即同步全部", "push button")

        self.assertFalse(self.program.exists("退出程序", timeout=0), "the settings start folded")
        self.press("应用设置")
        self.find("未设置", "label")
        self.press("退出程序", ("radio button", "push button"))
        # Two stores, one after the other: the action, then the mark.
        self.wait_stored("the exit choice", lambda: (self.program.preferences_json() or {})
                         .get("close_action") == "exit"
                         and self.program.preferences_json().get("close_action_set") is True)
        self.wait_gone("未设置")

        self.press("重置（下次询问）")
        self.wait_stored("the choice to be asked again",
                         lambda: "close_action_set" not in (self.program.preferences_json() or {}))
        self.find("未设置", "label")
        self.wait_gone("重置（下次询问）")


if __name__ == "__main__":
    ka.run_tests()
