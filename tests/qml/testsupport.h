#pragma once

#include "localossserver.h"
#include "memoryvault.h"
#include "testhome.h"
#include "testplatform.h"

#include <QDir>
#include <QNetworkAccessManager>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>

class Startup;

// What the Qt Quick tests need around the real program: starting it (again)
// over one temporary home with an in-memory credential vault, reading and
// seeding its preference file, counting its requests to quit, making items
// in its engine, asking the accessibility layer about its window, and
// screenshots.
class TestSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject *root READ root NOTIFY started)
    Q_PROPERTY(int quitRequests READ quitRequests NOTIFY quitRequestsChanged)

public:
    explicit TestSupport(QObject *parent = nullptr);
    ~TestSupport() override;

    QObject *root() const;
    int quitRequests() const { return m_quitRequests; }

    // Starts the program as main() does, ending a running one first (a
    // restart). Returns its window.
    Q_INVOKABLE QQuickWindow *start();
    // Fails the running test when the QML engine warned since the start.
    Q_INVOKABLE void stop();

    Q_INVOKABLE bool hasPreference(const QString &key) const;
    Q_INVOKABLE QVariant preference(const QString &key) const;
    // Replaces the preference file with this text (for the next start).
    Q_INVOKABLE void writePreferences(const QString &text);
    // From now on the program cannot write its preferences.
    Q_INVOKABLE void blockPreferenceWrites();
    // Removes everything the program stored, for the next test.
    Q_INVOKABLE void clearPreferences();

    // An item made from QML text in the program's own engine, shown in its
    // window, so that it follows the program's theme.
    Q_INVOKABLE QQuickItem *createItem(const QString &qml);

    // Controls and texts that reach the accessibility tree without a name,
    // as "role objectName"; and all names found.
    // How often the running program's hidden window has let go of its
    // drawing (each hide to the tray is once).
    Q_INVOKABLE int drawingReleases() const;

    Q_INVOKABLE QStringList namelessAccessibles(QQuickWindow *window) const;
    Q_INVOKABLE QStringList accessibleNames(QQuickWindow *window) const;

    // Adds, through the running program's holders, an account, a bucket
    // configuration and an enabled upload task whose folder holds one file,
    // all served by the local OSS server, which from now on answers every
    // request after latencyMs. Returns the task's id.
    Q_INVOKABLE QString addRunnableTask(int latencyMs);

    // Adds, through the running program's holders, an account of the local
    // OSS server with one bucket configuration: {accountId, bucketConfigId}.
    Q_INVOKABLE QVariantMap addServerAccount();
    // Adds a task as stored, with the fields given (name, accountId,
    // bucketConfigId, remotePath, syncDirection, intervalMinutes,
    // isEnabled, status, lastSyncAt, lastError, excludePatterns; a local
    // folder holding one file is made for it). Returns its id.
    Q_INVOKABLE QString addTask(const QVariantMap &fields);
    // Adds an account ({name, accessKeyId, accessKeySecret}) through the
    // account holder; returns its id.
    Q_INVOKABLE QString addAccount(const QVariantMap &fields);
    // Adds a bucket configuration ({accountId, name, bucketName, region,
    // endpoint}); returns its id.
    Q_INVOKABLE QString addBucketConfig(const QVariantMap &fields);
    // Removes a bucket configuration through the account holder.
    Q_INVOKABLE void deleteBucketConfig(const QString &id);
    // Puts an object into the local server's bucket of the server account.
    Q_INVOKABLE void putObject(const QString &key, const QString &text);
    // From now on the local server answers every request after ms.
    Q_INVOKABLE void setServerLatency(int ms);
    // The task as the sync holder has it, as a map of its stored form.
    Q_INVOKABLE QVariantMap storedTask(const QString &id) const;
    // The draft the sync holder keeps for a task (empty id: a new task).
    Q_INVOKABLE QVariantMap draft(const QString &taskId) const;

    // The temporary home's folder, and small file system helpers for tests
    // of pages that show local folders.
    Q_INVOKABLE QString homePath() const { return m_home.path(); }
    // A path as the program shows it: with the system's own separators.
    Q_INVOKABLE QString nativePath(const QString &path) const { return QDir::toNativeSeparators(path); }
    // The reasons to skip of testplatform.h, for the views' tests.
    Q_INVOKABLE bool foldersFollowTheEnvironment() const
    {
        return TestPlatform::foldersFollowTheEnvironment();
    }
    Q_INVOKABLE bool hasHostTools() const { return TestPlatform::hasHostTools(); }
    Q_INVOKABLE bool isWindows() const { return TestPlatform::isWindows(); }
    Q_INVOKABLE bool writeFile(const QString &path, qint64 size) const;
    Q_INVOKABLE bool makeFolder(const QString &path) const;
    Q_INVOKABLE bool makeLink(const QString &target, const QString &link) const;
    Q_INVOKABLE QString readFile(const QString &path) const;
    // A small program of the shell for tests: the text, made executable.
    Q_INVOKABLE bool writeScript(const QString &path, const QString &text) const;
    Q_INVOKABLE void setEnvironment(const QString &name, const QString &value) const;
    // Where the start at log-in puts its entry in the temporary home.
    Q_INVOKABLE QString autostartEntryPath() const;
    // Removes a file, or a folder with all it holds.
    Q_INVOKABLE bool removePath(const QString &path) const;

    // Grabs the window into <build>/tests/qml/screenshots/<name>.png and
    // returns the colour at (x, y) of the grab, or an empty text on failure.
    Q_INVOKABLE QString screenshot(QQuickWindow *window, const QString &name, int x, int y) const;

Q_SIGNALS:
    void started();
    void quitRequestsChanged();

private:
    QString prefsPath() const;

    TestHome m_home;
    int m_tasksAdded = 0;
    MemoryVault m_vault;
    LocalOssServer m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<Startup> m_startup;
    int m_quitRequests = 0;
};
