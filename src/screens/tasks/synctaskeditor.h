#pragma once

#include "models/synctask.h"
#include "taskdraft.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AccountProvider;
class SyncProvider;
Q_MOC_INCLUDE("providers/accountprovider.h")
Q_MOC_INCLUDE("providers/syncprovider.h")

// The back end of the task editor: the form, its checks, the save, and the
// draft kept while the user looks at another page. The page lays out these
// properties and calls these operations; the editor reads and changes the
// holders. Checks run only when the user saves, and their messages stay
// until the next save.
class SyncTaskEditor : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The holders it reads and changes, set where the editor is made.
    Q_PROPERTY(
        SyncProvider *syncProvider READ syncProvider WRITE setSyncProvider NOTIFY providersChanged REQUIRED)
    Q_PROPERTY(AccountProvider *accountProvider READ accountProvider WRITE setAccountProvider NOTIFY
                   providersChanged REQUIRED)
    // Set once, by the page: empty for a new task.
    Q_PROPERTY(QString taskId READ taskId WRITE setTaskId NOTIFY taskIdChanged)
    Q_PROPERTY(QString title READ title NOTIFY taskIdChanged)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY formChanged)
    Q_PROPERTY(QString remotePath READ remotePath WRITE setRemotePath NOTIFY formChanged)
    Q_PROPERTY(bool taskEnabled READ taskEnabled WRITE setTaskEnabled NOTIFY formChanged)
    Q_PROPERTY(int direction READ direction WRITE setDirection NOTIFY formChanged) // SyncDirection
    Q_PROPERTY(int intervalMinutes READ intervalMinutes WRITE setIntervalMinutes NOTIFY formChanged)
    // The exclude patterns, one a line, as typed.
    Q_PROPERTY(QString excludePatterns READ excludePatterns WRITE setExcludePatterns NOTIFY formChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY formChanged)
    Q_PROPERTY(QString bucketConfigId READ bucketConfigId NOTIFY formChanged)

    // The drop-downs' entries {value, text} and the index of the choice, -1
    // for none (also for a stored choice that no longer exists). The page
    // shows the account holder's own lists of accounts and of the chosen
    // account's buckets, and the intervals, by their values (valueRole,
    // indexOfValue); these say the same by index, for the editor's tests.
    Q_PROPERTY(QVariantList accountOptions READ accountOptions NOTIFY optionsChanged)
    Q_PROPERTY(int accountIndex READ accountIndex NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList bucketOptions READ bucketOptions NOTIFY optionsChanged)
    Q_PROPERTY(int bucketIndex READ bucketIndex NOTIFY optionsChanged)
    Q_PROPERTY(QString bucketHint READ bucketHint NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList intervalOptions READ intervalOptions CONSTANT)
    Q_PROPERTY(int intervalIndex READ intervalIndex NOTIFY formChanged)
    // Entries {value, title, description}, in the order upload, download, two-way.
    Q_PROPERTY(QVariantList directionOptions READ directionOptions CONSTANT)

    Q_PROPERTY(QString nameError READ nameError NOTIFY checksChanged)
    Q_PROPERTY(QString accountError READ accountError NOTIFY checksChanged)
    Q_PROPERTY(QString bucketError READ bucketError NOTIFY checksChanged)
    Q_PROPERTY(QString localPathError READ localPathError NOTIFY checksChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    explicit SyncTaskEditor(QObject *parent = nullptr);
    SyncTaskEditor(SyncProvider *sync, AccountProvider *accounts, QObject *parent = nullptr);
    ~SyncTaskEditor() override;

    SyncProvider *syncProvider() const { return m_sync; }
    void setSyncProvider(SyncProvider *sync);
    AccountProvider *accountProvider() const { return m_accounts; }
    void setAccountProvider(AccountProvider *accounts);

    QString taskId() const { return m_taskId; }
    void setTaskId(const QString &id);
    QString title() const;

    QString name() const { return m_form.name; }
    void setName(const QString &v);
    QString localPath() const { return m_form.localPath; }
    void setLocalPath(const QString &v);
    QString remotePath() const { return m_form.remotePath; }
    void setRemotePath(const QString &v);
    bool taskEnabled() const { return m_form.isEnabled; }
    void setTaskEnabled(bool v);
    int direction() const { return int(m_form.direction); }
    void setDirection(int v);
    int intervalMinutes() const { return m_form.intervalMinutes; }
    void setIntervalMinutes(int v);
    QString excludePatterns() const { return m_form.excludePatterns; }
    void setExcludePatterns(const QString &v);
    QString accountId() const { return m_form.accountId.value_or(QString()); }
    QString bucketConfigId() const { return m_form.bucketConfigId.value_or(QString()); }

    QVariantList accountOptions() const;
    int accountIndex() const;
    QVariantList bucketOptions() const;
    int bucketIndex() const;
    QString bucketHint() const;
    static QVariantList intervalOptions();
    int intervalIndex() const;
    static QVariantList directionOptions();

    QString nameError() const { return m_nameError; }
    QString accountError() const { return m_accountError; }
    QString bucketError() const { return m_bucketError; }
    QString localPathError() const { return m_localPathError; }
    bool saving() const { return m_saving; }

    // Fills the form from the draft, else from the task being edited.
    Q_INVOKABLE void load();
    // Made by a page: the form fills itself (load) once the page is made,
    // at the event loop's next pass, as the page first shows.
    void classBegin() override {}
    void componentComplete() override;
    // Choosing an account, even the one chosen, clears the bucket choice.
    Q_INVOKABLE void chooseAccountId(const QString &id);
    // The same by its index in accountOptions.
    Q_INVOKABLE void chooseAccount(int index);
    Q_INVOKABLE void chooseBucketId(const QString &id);
    Q_INVOKABLE void chooseBucket(int index);
    Q_INVOKABLE void chooseInterval(int index);
    // What the folder picker returned.
    Q_INVOKABLE void chooseFolder(const QUrl &folder);
    // A folder path from the desktop portal or the program's own picker;
    // empty when the user cancelled.
    Q_INVOKABLE void chooseFolderPath(const QString &path);

    // Runs every check; true when all pass.
    Q_INVOKABLE bool check();
    // Checks, then adds or updates the task. Resolves to an empty text when
    // it saved (the draft is gone and closeRequested comes) or when a check
    // failed (the messages stand under the fields), else to the error's
    // text, which the page shows after "保存失败: ".
    Q_INVOKABLE QCoro::QmlTask save();
    // Drops the draft and asks the page to close.
    Q_INVOKABLE void cancel();
    // The page goes away another way: input not saved becomes the draft.
    Q_INVOKABLE void leave();

    QCoro::Task<QString> _save();
    QVariantMap draft() const;

Q_SIGNALS:
    void providersChanged();
    void taskIdChanged();
    void formChanged();
    void optionsChanged();
    void checksChanged();
    void savingChanged();
    void closeRequested();
    // A transient message for the bottom of the window, in the account
    // editor's shape: kind is "info", "success" or "error".
    void messageRequested(const QString &text, const QString &kind);

private:
    std::optional<QString> draftKey() const;
    bool hasInput() const;
    void setSaving(bool saving);

    QPointer<SyncProvider> m_sync;
    QPointer<AccountProvider> m_accounts;
    QString m_taskId;
    std::optional<SyncTask> m_existing;

    TaskDraft m_form;
    bool m_saving = false;
    bool m_closed = false;

    QString m_nameError;
    QString m_accountError;
    QString m_bucketError;
    QString m_localPathError;
};
