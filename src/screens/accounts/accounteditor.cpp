/*
 * Runs the account form: load copies a stored account and its bucket configurations into the
 * fields and m_entries, edits come in through the setters and changeEntry, and saving turns the
 * form back into drafts for the account provider. _save runs check first and then _store, with
 * saving set for the time between. m_existing, filled by load, tells the provider whether there is
 * a stored account behind the form. The connection test and the save are coroutines that may
 * outlive the page, so they hold a QPointer to the editor and look at it after waiting.
 */
#include "accounteditor.h"

#include "providers/accountprovider.h"
#include "regiontable.h"
#include "services/oss/failurehints.h"
#include "utils/assign.h"
#include "utils/error.h"

namespace {
const QString kDefaultRegion = QStringLiteral("cn-hangzhou");
} // namespace

// Lets QML make the editor without arguments; the provider then comes through its required
// property.
AccountEditor::AccountEditor(QObject *parent) : AccountEditor(nullptr, parent) {}

AccountEditor::AccountEditor(AccountProvider *accounts, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_entries(new BucketEntryModel(this))
{
}

void AccountEditor::setAccountProvider(AccountProvider *accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = accounts;
    Q_EMIT accountProviderChanged();
}

void AccountEditor::setAccountId(const QString &id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    Q_EMIT accountIdChanged();
}

QString AccountEditor::title() const
{
    return m_accountId.isEmpty() ? QStringLiteral("新增账户") : QStringLiteral("编辑账户");
}

void AccountEditor::setName(const QString &v)
{
    // One signal serves the name, both key fields and secretShown, so a change to one makes
    // bindings on all four read again.
    if (assignIfChanged(m_name, v))
        Q_EMIT formChanged();
}

void AccountEditor::setAccessKeyId(const QString &v)
{
    if (assignIfChanged(m_accessKeyId, v))
        Q_EMIT formChanged();
}

void AccountEditor::setAccessKeySecret(const QString &v)
{
    if (assignIfChanged(m_accessKeySecret, v))
        Q_EMIT formChanged();
}

void AccountEditor::setSecretShown(bool v)
{
    if (assignIfChanged(m_secretShown, v))
        Q_EMIT formChanged();
}

QVariantList AccountEditor::regions()
{
    QVariantList out;
    for (const Region &r : RegionTable::rows())
        out << QVariantMap{{QStringLiteral("label"), r.label},
                           {QStringLiteral("region"), r.region},
                           {QStringLiteral("endpoint"), r.endpoint}};
    return out;
}

void AccountEditor::componentComplete()
{
    QMetaObject::invokeMethod(this, &AccountEditor::load, Qt::QueuedConnection);
}

void AccountEditor::load()
{
    // An empty id means a new account: the fields stay empty and m_existing stays unset, so saving
    // passes no stored account.
    if (!m_accounts || m_accountId.isEmpty())
        return;
    // An id whose account is gone leaves the form empty; saving adds anew.
    m_existing = m_accounts->getAccountById(m_accountId);
    if (!m_existing)
        return;
    m_name = m_existing->name;
    m_accessKeyId = m_existing->accessKeyId;
    m_accessKeySecret = m_existing->accessKeySecret;
    m_secretShown = false;
    QList<BucketEntry> entries;
    // The values follow the order of BucketEntry's members. The first, c.id, becomes existingId,
    // which ties the entry to its stored configuration when _store builds the drafts.
    for (const BucketConfig &c : m_accounts->getBucketConfigsByAccount(m_existing->id))
        entries.append({c.id, c.name, c.bucketName, c.region, c.endpoint, c.customDomain});
    // Appends to what is there, so load expects to run once, on an empty list.
    m_entries->appendAll(entries);
    Q_EMIT formChanged();
}

void AccountEditor::addEntry()
{
    // No existing id marks the entry as new. Its endpoint is looked up from the same region, so
    // the two agree from the start.
    m_entries->append({std::nullopt, {}, {}, kDefaultRegion, RegionTable::endpointOf(kDefaultRegion)});
}

void AccountEditor::removeEntry(int index)
{
    m_entries->remove(index);
}

// Edits to an entry pass through here: copy it out, apply the change, write it back, so that the
// model can announce it. An index outside the list does nothing, which covers the -1 that
// indexOfKey gives for an entry removed meanwhile.
void AccountEditor::changeEntry(int index, const std::function<void(BucketEntry &)> &change)
{
    if (index < 0 || index >= m_entries->count())
        return;
    BucketEntry e = m_entries->at(index);
    change(e);
    m_entries->change(index, e);
}

void AccountEditor::setEntryName(int index, const QString &name)
{
    changeEntry(index, [&](BucketEntry &e) { e.name = name; });
}

void AccountEditor::setEntryBucketName(int index, const QString &bucketName)
{
    changeEntry(index, [&](BucketEntry &e) { e.bucketName = bucketName; });
}

void AccountEditor::setEntryCustomDomain(int index, const QString &domain)
{
    changeEntry(index, [&](BucketEntry &e) { e.customDomain = domain; });
}

void AccountEditor::chooseRegion(int index, int row)
{
    const QList<Region> &table = RegionTable::rows();
    if (row < 0 || row >= table.size())
        return;
    // Region and endpoint come from one table row and are set in one change, so views never see a
    // new region with the old endpoint.
    changeEntry(index, [&](BucketEntry &e) {
        e.region = table.at(row).region;
        e.endpoint = table.at(row).endpoint;
    });
}

void AccountEditor::testConnection(int index)
{
    _testConnection(index);
}

QCoro::Task<> AccountEditor::_testConnection(int index)
{
    // An entry already under test is left alone, so a second click starts no second request.
    if (!m_accounts || index < 0 || index >= m_entries->count() || m_entries->at(index).testing)
        co_return;
    // White space counts as content here; the test trims what it sends.
    if (m_accessKeyId.isEmpty() || m_accessKeySecret.isEmpty()) {
        Q_EMIT messageRequested(QStringLiteral("请先填写 AccessKey 信息"), QStringLiteral("info"));
        co_return;
    }
    // A copy, since the entry in the model may be edited, shifted or removed while the request is
    // under way. Its key serves to find the entry again at the end.
    const BucketEntry entry = m_entries->at(index);
    if (!entry.isValid()) {
        Q_EMIT messageRequested(QStringLiteral("请先填写完整的存储桶信息"), QStringLiteral("info"));
        co_return;
    }
    QString domainError;
    // An empty domain is allowed and comes back as an empty text; only a refused one gives
    // nullopt.
    const std::optional<QString> domain = BucketEntry::normalizeDomain(entry.customDomain, &domainError);
    if (!domain) {
        Q_EMIT messageRequested(domainError, QStringLiteral("info"));
        co_return;
    }
    // Set after the checks, so that none of the early returns above leaves an entry marked as
    // testing.
    changeEntry(index, [](BucketEntry &e) { e.testing = true; });

    // Built from the form as it stands and handed only to testConnection, so an entry can be tried
    // before anything is saved.
    const AccountModel account{QStringLiteral("test"), QStringLiteral("test"), m_accessKeyId.trimmed(),
                               m_accessKeySecret.trimmed(), LocalDateTime::now()};
    const BucketConfig bucket{
        QStringLiteral("test"), QStringLiteral("test"), QStringLiteral("test"), entry.bucketName.trimmed(),
        entry.endpoint,         entry.region,           LocalDateTime::now(),   *domain};
    // Must be taken before the wait: once the editor may be gone, its members can no longer be
    // touched to find out.
    QPointer<AccountEditor> self(this);
    const OssConnectionCheck check = co_await m_accounts->testConnection(account, bucket);
    if (!self)
        co_return; // the page closed meanwhile: no message
    if (check.failure) {
        Q_EMIT messageRequested(QStringLiteral("连接失败，请检查配置\n") +
                                    FailureHints::connectionText(*check.failure),
                                QStringLiteral("error"));
    } else {
        QString text = QStringLiteral("连接成功！");
        if (check.clockCorrection.count() != 0) {
            // The correction counts milliseconds and may have either sign, so its size is taken
            // first: -150,000 gives 2.5 and is shown as 3 minutes.
            const qint64 minutes = qRound64(std::abs(check.clockCorrection.count()) / 60'000.0);
            text += QStringLiteral("（本机时间与服务器相差 %1 分钟，已自动校正）").arg(minutes);
        }
        Q_EMIT messageRequested(text, QStringLiteral("success"));
    }
    // Found again by its key: cards before it may have been removed meanwhile.
    changeEntry(m_entries->indexOfKey(entry.key), [](BucketEntry &e) { e.testing = false; });
}

// Works out all errors before it returns, so the page can mark every bad field at once rather than
// one per attempt.
bool AccountEditor::check()
{
    m_nameError = m_name.trimmed().isEmpty() ? QStringLiteral("请输入账户名称") : QString();
    m_accessKeyIdError =
        m_accessKeyId.trimmed().isEmpty() ? QStringLiteral("请输入 AccessKey ID") : QString();
    m_accessKeySecretError =
        m_accessKeySecret.trimmed().isEmpty() ? QStringLiteral("请输入 AccessKey Secret") : QString();
    // Covers the three account fields; the domain errors set below reach views through the entry
    // model instead.
    Q_EMIT checksChanged();
    bool domainsValid = true;
    for (int i = 0; i < m_entries->count(); ++i) {
        QString error;
        const bool valid = BucketEntry::normalizeDomain(m_entries->at(i).customDomain, &error).has_value();
        // valid is worked out before the two are combined, so later entries still get their error
        // set or cleared after an earlier one has failed.
        domainsValid = domainsValid && valid;
        changeEntry(i, [&error](BucketEntry &e) { e.customDomainError = error; });
    }
    return m_nameError.isEmpty() && m_accessKeyIdError.isEmpty() && m_accessKeySecretError.isEmpty() &&
           domainsValid;
}

QCoro::QmlTask AccountEditor::save()
{
    return _save();
}

QCoro::Task<QString> AccountEditor::_save()
{
    // saving is tested before check, so a second call during a save leaves the error marks alone.
    // The empty result is not proof of a save; closeRequested is what tells the two apart.
    if (m_saving || !m_accounts || !check())
        co_return QString();
    setSaving(true);
    QPointer<AccountEditor> self(this);
    QString failure;
    try {
        // _store takes its texts by value, so the account is stored as it was at this point,
        // whatever is typed into the fields during the wait.
        co_await _store(m_name.trimmed(), m_accessKeyId.trimmed(), m_accessKeySecret.trimmed());
    } catch (const std::exception &e) {
        // Kept as text rather than thrown on, so that success and failure both reach
        // setSaving(false) below and the user can try again.
        failure = errorText(e);
    }
    // A save under way completes even when the page has gone.
    if (!self)
        co_return failure;
    setSaving(false);
    if (failure.isEmpty())
        Q_EMIT closeRequested();
    co_return failure;
}

QCoro::Task<> AccountEditor::_store(QString name, QString keyId, QString secret)
{
    QPointer<AccountEditor> self(this);
    // The entries as they are when saving begins; should their number change
    // before the last is stored, the save stops rather than guess.
    const QList<BucketEntry> entries = m_entries->entries();
    // Passed to saveAccount along with the drafts. The count is captured as it stood at the start:
    // with 3 entries then, a removal leaves 2 and the check throws, while an edited text passes,
    // since the drafts already hold the earlier values.
    const auto checkUnchanged = [self, count = entries.size()] {
        if (!self || self->m_entries->count() != count)
            throw KelvaneError(QStringLiteral("The bucket entries changed while they were being saved"));
    };
    QList<BucketDraft> drafts;
    for (const BucketEntry &e : entries) {
        BucketDraft draft;
        draft.existingId = e.existingId;
        // An incomplete entry is left out, silently; a stored one keeps its values.
        if (!e.isValid()) {
            if (!e.existingId)
                continue;
            // The draft is still sent with its id, so this configuration can be told from one
            // whose entry was removed from the form.
            draft.keepStored = true;
        }
        draft.name = e.name.trimmed();
        draft.bucketName = e.bucketName.trimmed();
        // Not trimmed, unlike the names: endpoint and region are never typed here but come from
        // the region table or the stored configuration.
        draft.endpoint = e.endpoint;
        draft.region = e.region;
        // Checked before anything was stored.
        draft.customDomain = BucketEntry::normalizeDomain(e.customDomain).value_or(QString());
        drafts.append(draft);
    }
    co_await m_accounts->saveAccount(m_existing, name, keyId, secret, drafts, checkUnchanged);
}

void AccountEditor::cancel()
{
    // Asks the page to close and does nothing else; a save already under way is not stopped.
    Q_EMIT closeRequested();
}

void AccountEditor::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}
