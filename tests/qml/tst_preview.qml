import QtQuick
import QtTest
import KelvaneTest

// The file preview over the real holder and real temporary folders.
ProgramTestCase {
    id: test
    name: "Preview"
    when: windowShown

    property string base: ""

    function rows() {
        const out = []
        const children = item("entryList").contentItem.children
        for (let i = 0; i < children.length; ++i)
            if (children[i].objectName === "entryRow")
                out.push(children[i])
        out.sort((a, b) => a.y - b.y)
        return out
    }
    function names() {
        return rows().map(row => row.name)
    }
    function showPreview() {
        mouseClick(item("navItem4"))
        tryVerify(() => item("filePreviewScreen").visible)
    }
    function listed() {
        // A model, not an item: found from its page.
        tryVerify(() => !findChild(item("filePreviewScreen"), "folderListing").loading)
    }

    function init() {
        startProgram("filePreviewScreen")
        base = TestSupport.homePath() + "/preview-" + Date.now()
    }
    function cleanup() {
        TestSupport.setEnvironment("KELVANE_FILE_MANAGER", "")
        stopProgram()
    }

    function test_noTasks() {
        showPreview()
        verify(item("previewNoTasks").visible)
    }

    function test_orderSizesSymbolsAndUp() {
        const root = base + "/task"
        TestSupport.writeFile(root + "/B.txt", 1048576)
        TestSupport.writeFile(root + "/a.txt", 1536)
        TestSupport.writeFile(root + "/archive.tar.gz", 1023)
        TestSupport.writeFile(root + "/README", 1073741824) // holes: a gigabyte that takes no room
        TestSupport.writeFile(root + "/z/inner.txt", 1)
        TestSupport.makeFolder(base + "/elsewhere")
        TestSupport.makeLink(base + "/elsewhere", root + "/link")
        // Written with a trailing separator: the top is still the top.
        TestSupport.addTask({ name: "预览", localPath: root + "/" })
        TestSupport.addTask({ name: "第二个" })
        showPreview()
        listed()
        tryVerify(() => rows().length === 6)
        compare(names(), ["z", "a.txt", "archive.tar.gz", "B.txt", "link", "README"])
        const byName = {}
        for (const row of rows())
            byName[row.name] = row
        verify(byName["z"].isFolder)
        compare(byName["z"].symbol, "folder")
        compare(byName["B.txt"].detail.split("  ·  ")[0], "1.0 MB")
        compare(byName["a.txt"].detail.split("  ·  ")[0], "1.5 KB")
        compare(byName["archive.tar.gz"].detail.split("  ·  ")[0], "1023 B")
        compare(byName["README"].detail.split("  ·  ")[0], "1.00 GB")
        compare(byName["archive.tar.gz"].symbol, "folder_zip")
        compare(byName["README"].symbol, "insert_drive_file")
        verify(!byName["link"].isFolder, "a link is listed as a file and never entered")
        verify(/^\d{4}-\d\d-\d\d \d\d:\d\d$/.test(byName["z"].detail), byName["z"].detail)

        const up = item("upButton")
        verify(!up.enabled)
        mouseClick(byName["z"])
        listed()
        tryCompare(up, "enabled", true)
        compare(names(), ["inner.txt"])
        mouseClick(up)
        listed()
        tryCompare(up, "enabled", false)
        compare(names()[0], "z")
    }

    function test_failuresShowTheirText() {
        const missing = base + "/not-there"
        TestSupport.addTask({ name: "缺失", localPath: missing })
        TestSupport.writeFile(base + "/plain-file", 1)
        TestSupport.addTask({ name: "不是文件夹", localPath: base + "/plain-file" })
        showPreview()
        listed()
        tryCompare(item("listingErrorText"), "text", "目录不存在：" + missing)
        verify(item("listingError").visible)

        let second = null
        tryVerify(() => {
            const tasks = item("previewTaskList").contentItem.children
            for (let i = 0; i < tasks.length; ++i)
                if (tasks[i].name === "不是文件夹")
                    second = tasks[i]
            return second !== null
        })
        mouseClick(second)
        listed()
        tryVerify(() => item("listingErrorText").text.indexOf("读取目录失败：") === 0)
        verify(item("listingErrorText").text.length > "读取目录失败：".length)
    }

    function test_openingPassesThePathAsOneArgument() {
        if (!TestSupport.hasHostTools())
            skip("the stand-in file manager is a shell script")
        const record = base + "/args"
        const fake = base + "/fake-file-manager"
        // A stand-in for the file manager that writes down what it was given,
        // aside first, so that the record appears whole or not at all.
        TestSupport.writeScript(fake, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + ".part' && mv '"
                                + record + ".part' '" + record + "'\n")
        TestSupport.setEnvironment("KELVANE_FILE_MANAGER", fake)
        const odd = base + "/a b \"q\" $(touch pwned) ;ls"
        TestSupport.writeFile(odd + "/inside.txt", 1)
        TestSupport.addTask({ name: "怪名", localPath: odd })
        showPreview()
        listed()
        tryVerify(() => rows().length === 1)
        mouseClick(item("openCurrentButton"))
        tryVerify(() => TestSupport.readFile(record) !== "", 5000)
        // One argument, the path exactly: no shell split or expanded it.
        compare(TestSupport.readFile(record), "1\n" + odd + "\n")
        TestSupport.setEnvironment("KELVANE_FILE_MANAGER", base + "/no-such-program")
        mouseClick(findChild(rows()[0], "openEntryButton"))
        const bar = item("messageBar")
        tryCompare(bar, "shown", true)
        verify(bar.error)
        verify(bar.text.indexOf("无法打开资源管理器：") === 0, bar.text)
    }
}
