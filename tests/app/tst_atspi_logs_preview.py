"""The logs page and the file preview of the built program, worked only
through AT-SPI: controls are looked up by the text they show and worked by
their accessibility actions, and what they did is read back from the tree,
from the stored preferences and, for the file manager, from what a stand-in
for it was started with.

Usage: xvfb-run -a /usr/bin/python3 tst_atspi_logs_preview.py PATH/TO/kelvane

Both tasks are switched off and never timed, so no run adds a log of its own
and the logs shown are the seeded ones alone.
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest
from unittest import mock

# The suite leaves nothing behind in the source tree, compiled modules included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "atspi"))
import kelvane_atspi as ka  # noqa: E402


ACCOUNT_ID = "0b6f3c1e-5a2d-4c8e-9f1a-2d3e4f5a6b7c"
BUCKET_ID = "1c7a4d2f-6b3e-4d9f-8a2b-3e4f5a6b7c8d"
PHOTOS_ID = "2d8b5e3a-7c4f-4e1a-9b3c-4f5a6b7c8d9e"
DOCS_ID = "3e9c6f4b-8d5a-4f2b-8c4d-5a6b7c8d9e0f"
PHOTOS, DOCS = "照片归档", "文档备份"
CREATED = "2026-12-15T09:05:00.000"

# Newest first, as stored. The documents' log is the newest, so the
# drop-down lists the photos second, after the documents.
LOGS = [
    (DOCS_ID, DOCS, "success", "文档同步完成"),
    (PHOTOS_ID, PHOTOS, "error", "照片同步失败: 连接超时"),
    (DOCS_ID, DOCS, "warning", "文档跳过 2 个无法读取的文件"),
    (PHOTOS_ID, PHOTOS, "info", "照片同步开始"),
    (DOCS_ID, DOCS, "error", "文档同步失败: 拒绝访问"),
    (PHOTOS_ID, PHOTOS, "success", "照片同步完成"),
]
MESSAGES = {message for _, _, _, message in LOGS}

# The folders of the preview: a space in a name must not split the
# argument handed to the file manager.
PHOTO_FILES = ("2026/a.jpg", "cover.png", "notes.txt")
DOC_FILES = ("季度 报告/q4.pdf", "readme.txt")


def task(task_id, name, local_path):
    return ka.record(id=task_id, name=name, accountId=ACCOUNT_ID, bucketConfigId=BUCKET_ID,
                  localPath=local_path, remotePath="", syncDirection="upload",
                  intervalMinutes=0, isEnabled=False, lastSyncAt=None, status="idle",
                  lastError=None, createdAt=CREATED)


def log(index, task_id, name, level, message):
    return ka.record(id=f"4f0d7a5c-9e6b-4a3c-8d5e-6b7c8d9e0f{index:02d}", taskId=task_id,
                  taskName=name, timestamp=f"2026-12-15T09:{59 - index:02d}:07.000",
                  level=level, message=message, filesUploaded=index, filesDownloaded=0,
                  filesSkipped=0, filesDeleted=0, durationMs=1200 + index)


def profile(folder):
    return json.dumps({
        "theme_mode": "dark",
        "accounts": [ka.record(id=ACCOUNT_ID, name="测试账户", accessKeyId="LTAI5tKelvaneTest",
                            createdAt=CREATED)],
        "bucket_configs": [ka.record(id=BUCKET_ID, accountId=ACCOUNT_ID, name="备份桶",
                                  bucketName="kelvane-bkt", endpoint="oss-kelvane-test.invalid",
                                  region="oss-kelvane-test", createdAt=CREATED)],
        "sync_tasks": [task(PHOTOS_ID, PHOTOS, os.path.join(folder, "photos")),
                       task(DOCS_ID, DOCS, os.path.join(folder, "docs"))],
        "sync_logs": [log(i, *entry) for i, entry in enumerate(LOGS)],
    }, ensure_ascii=False)


class LogsAndPreview(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kelvane-atspi-data-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        for top, files in (("photos", PHOTO_FILES), ("docs", DOC_FILES)):
            for name in files:
                path = os.path.join(self.folder, top, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("kelvane\n")

        # Stands in for the desktop's file manager: one line per start, its
        # arguments as a JSON list.
        self.launches = os.path.join(self.folder, "launches.jsonl")
        stand_in = os.path.join(self.folder, "file-manager")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write("#!/usr/bin/python3\nimport json, sys\n"
                    f"with open({self.launches!r}, 'a', encoding='utf-8') as out:\n"
                    "    out.write(json.dumps(sys.argv[1:], ensure_ascii=False) + '\\n')\n")
        os.chmod(stand_in, 0o755)
        patch = mock.patch.dict(os.environ, {"KELVANE_FILE_MANAGER": stand_in})
        patch.start()
        self.addCleanup(patch.stop)

        self.program = ka.Program(ka.PROGRAM, preferences=profile(self.folder))
        self.program.start()
        self.addCleanup(self.program.stop)
        self.seeded_logs = self.program.preferences_json()["sync_logs"]

    # -- the tree ----------------------------------------------------------

    def find(self, name, roles=None, root=None, timeout=15.0):
        """The showing accessible called name: every page stays in the tree."""
        return self.program.find(name, roles, root=root, timeout=timeout, showing=True)

    def press(self, name, roles=("push button",), root=None):
        node = self.find(name, roles, root)
        ka.do_action(node, "Press")
        return node

    def go_to(self, page):
        self.press(page, ("page tab", "push button"))
        self.find(page, "heading")

    def wait_until(self, what, probe, timeout=10.0):
        try:
            return ka.poll(what, probe, timeout)
        except ka.AtspiFailure as failure:
            self.fail(f"{failure}\nnamed accessibles now:\n  {ka.describe(self.program.app)}")

    def wait_gone(self, name, roles=None, timeout=10.0):
        self.wait_until(f"{name!r} to go away", lambda: not any(
            ka._name(node) == name and (not roles or ka._role(node) in roles) and ka.showing(node)
            for node in ka.walk(self.program.app)), timeout)

    def showing_names(self, candidates, role):
        return {ka._name(node) for node in ka.walk(self.program.app)
                if ka._role(node) == role and ka._name(node) in candidates and ka.showing(node)}

    # -- the logs page -----------------------------------------------------

    def shown_messages(self):
        return self.showing_names(MESSAGES, "label")

    def assert_messages(self, expected, why):
        expected = set(expected)
        try:
            ka.poll(why, lambda: self.shown_messages() == expected, 10)
        except ka.AtspiFailure:
            self.fail(f"{why}: expected {sorted(expected)}, showing {sorted(self.shown_messages())}")

    def chip(self, name):
        return self.find(name, "radio button")

    def test_logs_filters_and_clearing(self):
        self.go_to("同步日志")
        self.assert_messages(MESSAGES, "every seeded log")

        errors = self.press("错误", "radio button")
        self.assert_messages({m for _, _, level, m in LOGS if level == "error"},
                             "the error logs of both tasks alone")
        self.assertIn("checked", ka.states(errors))
        self.assertNotIn("checked", ka.states(self.chip("全部级别")))
        ka.do_action(errors, "Press")
        self.assert_messages(MESSAGES, "every log again once the chosen level is tapped again")
        self.assertIn("checked", ka.states(self.chip("全部级别")))
        self.assertNotIn("checked", ka.states(errors))

        tasks = self.press("任务", "combo box")
        # The entries exist only while the list is open; the first is every task.
        self.find("全部任务", "list item")
        self.press(PHOTOS, "list item")
        self.wait_gone("全部任务", ("list item",))
        self.assert_messages({m for task_id, _, _, m in LOGS if task_id == PHOTOS_ID},
                             "the photo task's logs alone")
        self.wait_until("the drop-down to show its choice",
                        lambda: tasks.get_description() == PHOTOS)

        self.press("清空日志")
        self.press("取消", root=self.find("清空日志", "dialog"))
        self.wait_gone("清空日志", ("dialog",))
        self.assertEqual(self.program.preferences_json().get("sync_logs"), self.seeded_logs)
        self.assert_messages({m for task_id, _, _, m in LOGS if task_id == PHOTOS_ID},
                             "the logs kept after cancelling")

        self.press("清空日志")
        self.press("清空", root=self.find("清空日志", "dialog"))
        self.wait_until("the stored logs to go",
                        lambda: "sync_logs" not in (self.program.preferences_json() or {}))
        self.find("暂无同步日志", "label")
        self.assert_messages(set(), "no log left")
        self.wait_gone("清空日志", ("push button",))
        self.assertEqual(len(self.program.preferences_json().get("sync_tasks", [])), 2,
                         "clearing the logs leaves the tasks")

    # -- the file preview --------------------------------------------------

    # The first two are what the folder above the tasks' folders holds.
    ENTRY_NAMES = {"photos", "docs", "2026", "cover.png", "notes.txt", "a.jpg", "季度 报告",
                   "readme.txt", "q4.pdf"}

    def listed(self, path):
        """Whether the path bar says path, and the entries showing."""
        said, entries = False, set()
        for node in ka.walk(self.program.app):
            name, role = ka._name(node), ka._role(node)
            if (name == path and role == "label") or (name in self.ENTRY_NAMES and role == "list item"):
                if not ka.showing(node):
                    continue
                said = said or role == "label"
                if role == "list item":
                    entries.add(name)
        return said, entries

    def assert_folder(self, path, entries, why):
        expected = (True, set(entries))
        try:
            ka.poll(why, lambda: self.listed(path) == expected, 10)
        except ka.AtspiFailure:
            said, showing_now = self.listed(path)
            self.fail(f"{why}: expected {path!r} in the path bar and entries {sorted(entries)}; "
                      f"path bar {'says' if said else 'does not say'} it, entries showing: "
                      f"{sorted(showing_now)}")

    def task_row(self, name):
        return self.find(name, ("list item", "push button"))

    def header_open_button(self):
        """The header's "在资源管理器中打开", not the one of an entry row."""
        def match():
            for node in ka.walk(self.program.app):
                if (ka._name(node) == "在资源管理器中打开" and ka._role(node) == "push button"
                        and ka.showing(node) and ka._role(node.get_parent() or node) != "list item"):
                    return node
            return None
        return self.wait_until("the header's open button", match)

    def launched(self):
        try:
            with open(self.launches, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except OSError:
            return []

    def test_preview_browses_and_opens(self):
        photos, docs = (os.path.join(self.folder, top) for top in ("photos", "docs"))
        self.go_to("文件预览")
        self.assertIn("selected", ka.states(self.task_row(PHOTOS)), "the first task comes chosen")
        self.assertNotIn("selected", ka.states(self.task_row(DOCS)))
        self.assert_folder(photos, {"2026", "cover.png", "notes.txt"}, "the photo folder's entries")

        # At the top, going up is refused: the folder above is never listed.
        # Qt Quick 6.4 tells AT-SPI that every item is enabled, so whether the
        # button is can't be read there; what a press does is what tells.
        up = self.find("返回上级", "push button")
        ka.do_action(up, "Press")
        time.sleep(1.0)
        self.assert_folder(photos, {"2026", "cover.png", "notes.txt"}, "still the top folder")

        self.press("2026", "list item")
        self.assert_folder(os.path.join(photos, "2026"), {"a.jpg"}, "the sub-folder's entries")
        ka.do_action(up, "Press")
        self.assert_folder(photos, {"2026", "cover.png", "notes.txt"}, "back in the top folder")

        ka.do_action(self.task_row(DOCS), "Press")
        self.assert_folder(docs, {"季度 报告", "readme.txt"}, "the document folder's entries")
        self.wait_until("the chosen row to move",
                        lambda: "selected" in ka.states(self.task_row(DOCS))
                        and "selected" not in ka.states(self.task_row(PHOTOS)))

        self.press("季度 报告", "list item")
        current = os.path.join(docs, "季度 报告")
        self.assert_folder(current, {"q4.pdf"}, "the report folder's entries")
        self.assertEqual(self.launched(), [], "nothing opened the file manager yet")
        ka.do_action(self.header_open_button(), "Press")
        self.wait_until("the stand-in file manager to start", self.launched)
        time.sleep(0.5)  # a second start, were there one, would land by now
        self.assertEqual(self.launched(), [[current]],
                         "one start, with the current folder as its only argument")


if __name__ == "__main__":
    ka.run_tests()
