#pragma once

#include "bucketentrymodel.h"
#include "models/accountmodel.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AccountProvider;
Q_MOC_INCLUDE("providers/accountprovider.h")

// The back end of the account editor: the account's three fields with their
// checks, the bucket entries, the connection test of one entry, and the save
// that reconciles the entries with the stored configurations in a fixed
// order. The secret stays inside this object and its page's own field.
class AccountEditor : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The holder it reads and stores through, set where the editor is made.
    Q_PROPERTY(AccountProvider *accountProvider READ accountProvider WRITE setAccountProvider NOTIFY
                   accountProviderChanged REQUIRED)
    // Set once, by the page: empty for a new account.
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    Q_PROPERTY(QString title READ title NOTIFY accountIdChanged)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString accessKeyId READ accessKeyId WRITE setAccessKeyId NOTIFY formChanged)
    Q_PROPERTY(QString accessKeySecret READ accessKeySecret WRITE setAccessKeySecret NOTIFY formChanged)
    Q_PROPERTY(bool secretShown READ secretShown WRITE setSecretShown NOTIFY formChanged)
    Q_PROPERTY(BucketEntryModel *entries READ entries CONSTANT)
    // {label, region, endpoint}, in the order of the drop-down.
    Q_PROPERTY(QVariantList regions READ regions CONSTANT)

    Q_PROPERTY(QString nameError READ nameError NOTIFY checksChanged)
    Q_PROPERTY(QString accessKeyIdError READ accessKeyIdError NOTIFY checksChanged)
    Q_PROPERTY(QString accessKeySecretError READ accessKeySecretError NOTIFY checksChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    explicit AccountEditor(QObject *parent = nullptr);
    explicit AccountEditor(AccountProvider *accounts, QObject *parent = nullptr);

    AccountProvider *accountProvider() const { return m_accounts; }
    void setAccountProvider(AccountProvider *accounts);

    QString accountId() const { return m_accountId; }
    void setAccountId(const QString &id);
    QString title() const;

    QString name() const { return m_name; }
    void setName(const QString &v);
    QString accessKeyId() const { return m_accessKeyId; }
    void setAccessKeyId(const QString &v);
    QString accessKeySecret() const { return m_accessKeySecret; }
    void setAccessKeySecret(const QString &v);
    bool secretShown() const { return m_secretShown; }
    void setSecretShown(bool v);
    BucketEntryModel *entries() const { return m_entries; }
    static QVariantList regions();

    QString nameError() const { return m_nameError; }
    QString accessKeyIdError() const { return m_accessKeyIdError; }
    QString accessKeySecretError() const { return m_accessKeySecretError; }
    bool saving() const { return m_saving; }

    // Fills the form from the stored account and its configurations.
    Q_INVOKABLE void load();
    // Made by a page: the form fills itself (load) once the page is made,
    // at the event loop's next pass, as the page first shows.
    void classBegin() override {}
    void componentComplete() override;
    // A new entry at the end: region cn-hangzhou and its endpoint.
    Q_INVOKABLE void addEntry();
    // Gone from the form at once, without asking: nothing is stored yet.
    Q_INVOKABLE void removeEntry(int index);
    Q_INVOKABLE void setEntryName(int index, const QString &name);
    Q_INVOKABLE void setEntryBucketName(int index, const QString &bucketName);
    Q_INVOKABLE void setEntryCustomDomain(int index, const QString &domain);
    // A row of the region table: the entry takes its region and endpoint.
    Q_INVOKABLE void chooseRegion(int index, int row);

    // Tries one entry against the service with the account fields as they
    // stand. The outcome comes as messageRequested.
    Q_INVOKABLE void testConnection(int index);
    QCoro::Task<> _testConnection(int index);

    Q_INVOKABLE bool check();
    // Checks, then stores in the fixed order. Resolves to an empty text when
    // it saved (and closeRequested comes) or a check failed, else to the
    // error's text, which the page shows after "保存失败: ".
    Q_INVOKABLE QCoro::QmlTask save();
    QCoro::Task<QString> _save();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void accountProviderChanged();
    void accountIdChanged();
    void formChanged();
    void checksChanged();
    void savingChanged();
    void closeRequested();
    // A transient message: kind is "info", "success" or "error".
    void messageRequested(const QString &text, const QString &kind);

private:
    QCoro::Task<> _store(QString name, QString keyId, QString secret);
    void setSaving(bool saving);
    void changeEntry(int index, const std::function<void(BucketEntry &)> &change);

    QPointer<AccountProvider> m_accounts;
    BucketEntryModel *m_entries;
    QString m_accountId;
    std::optional<AccountModel> m_existing;

    QString m_name;
    QString m_accessKeyId;
    QString m_accessKeySecret;
    bool m_secretShown = false;
    bool m_saving = false;

    QString m_nameError;
    QString m_accessKeyIdError;
    QString m_accessKeySecretError;
};
