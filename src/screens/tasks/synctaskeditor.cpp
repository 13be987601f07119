/*
 * Holds the form of one sync task while a page edits it, from loading to saving or leaving. load()
 * fills m_form from a kept draft or else from the stored task, and the setters and choose methods
 * change it and signal the page. The drop-downs work by position: each option list and its index
 * method walk the same source in the same order. _save() checks the form, stores the task through
 * the sync provider and asks the page to close. m_closed records that the draft has been dealt
 * with; without it, the destructor keeps the input as a draft.
 */
#include "synctaskeditor.h"

#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
#include "utils/assign.h"
#include "utils/error.h"

#include <QDir>

namespace {

struct IntervalChoice
{
    const char *label;
    int minutes;
};
// The order here is the drop-down's order: intervalOptions(), intervalIndex() and chooseInterval()
// all count by position in this table. Position 3, for example, is 30 minutes. An entry can be
// added without touching those methods.
constexpr IntervalChoice kIntervals[] = {
    {"仅手动", 0},      {"每 5 分钟", 5},   {"每 15 分钟", 15},  {"每 30 分钟", 30}, {"每 1 小时", 60},
    {"每 2 小时", 120}, {"每 6 小时", 360}, {"每 12 小时", 720}, {"每天", 1440},
};

const QString kEnterName = QStringLiteral("请输入任务名称");
const QString kChooseAccount = QStringLiteral("请选择账户");
const QString kChooseBucket = QStringLiteral("请选择存储桶");
const QString kChooseFolder = QStringLiteral("请选择本地文件夹");

QVariantMap option(const QString &value, const QString &text)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

} // namespace

// Starts without providers, which are set as properties later. Until then the option lists are
// empty, and load() and save() do nothing.
SyncTaskEditor::SyncTaskEditor(QObject *parent) : SyncTaskEditor(nullptr, nullptr, parent) {}

SyncTaskEditor::SyncTaskEditor(SyncProvider *sync, AccountProvider *accounts, QObject *parent)
    : QObject(parent), m_sync(sync)
{
    // Goes through the setter so that the provider's changed signal gets connected as well.
    setAccountProvider(accounts);
}

void SyncTaskEditor::setSyncProvider(SyncProvider *sync)
{
    if (m_sync == sync)
        return;
    m_sync = sync;
    Q_EMIT providersChanged();
}

void SyncTaskEditor::setAccountProvider(AccountProvider *accounts)
{
    if (m_accounts == accounts)
        return;
    // Cuts every connection from the old provider to this object; otherwise its changes would
    // still refresh the drop-downs.
    if (m_accounts)
        disconnect(m_accounts, nullptr, this, nullptr);
    m_accounts = accounts;
    // Accounts and buckets added or removed meanwhile show in the drop-downs.
    if (m_accounts)
        connect(m_accounts, &AccountProvider::changed, this, &SyncTaskEditor::optionsChanged);
    Q_EMIT providersChanged();
    Q_EMIT optionsChanged();
}

SyncTaskEditor::~SyncTaskEditor()
{
    // The page went away: by save or cancel, or else with input to keep.
    leave();
}

// Only stores the id. The form is filled by load(), so the id has to be set before that runs.
void SyncTaskEditor::setTaskId(const QString &id)
{
    if (m_taskId == id)
        return;
    m_taskId = id;
    Q_EMIT taskIdChanged();
}

QString SyncTaskEditor::title() const
{
    // Also for an id whose task is gone: saving then makes a new task.
    return m_taskId.isEmpty() ? QStringLiteral("新建同步任务") : QStringLiteral("编辑同步任务");
}

// A new task has no id yet, so its draft goes under nullopt, the same key for every new-task page.
std::optional<QString> SyncTaskEditor::draftKey() const
{
    return m_taskId.isEmpty() ? std::nullopt : std::optional(m_taskId);
}

void SyncTaskEditor::setName(const QString &v)
{
    if (assignIfChanged(m_form.name, v))
        Q_EMIT formChanged();
}

void SyncTaskEditor::setLocalPath(const QString &v)
{
    if (assignIfChanged(m_form.localPath, v))
        Q_EMIT formChanged();
}

void SyncTaskEditor::setRemotePath(const QString &v)
{
    if (assignIfChanged(m_form.remotePath, v))
        Q_EMIT formChanged();
}

void SyncTaskEditor::setTaskEnabled(bool v)
{
    if (assignIfChanged(m_form.isEnabled, v))
        Q_EMIT formChanged();
}

void SyncTaskEditor::setDirection(int v)
{
    // Tested before the cast, so a number outside the range from Upload to Bidirectional leaves
    // the direction as it was. A direction added after Bidirectional needs this bound moved.
    if (v < int(SyncDirection::Upload) || v > int(SyncDirection::Bidirectional) || v == int(m_form.direction))
        return;
    m_form.direction = SyncDirection(v);
    Q_EMIT formChanged();
}

// Takes any number of minutes, also one the table lacks, such as 45; intervalIndex() then gives -1
// and no entry is selected.
void SyncTaskEditor::setIntervalMinutes(int v)
{
    if (m_form.intervalMinutes == v)
        return;
    m_form.intervalMinutes = v;
    Q_EMIT formChanged();
}

void SyncTaskEditor::setExcludePatterns(const QString &v)
{
    if (assignIfChanged(m_form.excludePatterns, v))
        Q_EMIT formChanged();
}

QVariantList SyncTaskEditor::accountOptions() const
{
    QVariantList out;
    if (m_accounts)
        for (const AccountModel &a : m_accounts->accounts())
            out << option(a.id, a.name);
    return out;
}

// The position in accountOptions() of the form's account, or -1 when none is chosen or the chosen
// one no longer exists. check() relies on that -1.
int SyncTaskEditor::accountIndex() const
{
    if (!m_accounts || !m_form.accountId)
        return -1;
    const QList<AccountModel> accounts = m_accounts->accounts();
    for (qsizetype i = 0; i < accounts.size(); ++i)
        if (accounts.at(i).id == *m_form.accountId)
            return int(i);
    return -1;
}

// Empty until an account is chosen. The text shows both names: a configuration "Backup" for the
// bucket "photos" reads "Backup (photos)".
QVariantList SyncTaskEditor::bucketOptions() const
{
    QVariantList out;
    if (m_accounts && m_form.accountId)
        for (const BucketConfig &c : m_accounts->getBucketConfigsByAccount(*m_form.accountId))
            out << option(c.id, c.name + QStringLiteral(" (") + c.bucketName + QLatin1Char(')'));
    return out;
}

// Searches only the buckets of the chosen account, so a bucket id that belongs to another account
// gives -1.
int SyncTaskEditor::bucketIndex() const
{
    if (!m_accounts || !m_form.accountId || !m_form.bucketConfigId)
        return -1;
    const QList<BucketConfig> configs = m_accounts->getBucketConfigsByAccount(*m_form.accountId);
    for (qsizetype i = 0; i < configs.size(); ++i)
        if (configs.at(i).id == *m_form.bucketConfigId)
            return int(i);
    return -1;
}

QString SyncTaskEditor::bucketHint() const
{
    return bucketOptions().isEmpty() ? QStringLiteral("请先选择账户") : QStringLiteral("请选择存储桶");
}

QVariantList SyncTaskEditor::intervalOptions()
{
    QVariantList out;
    for (const IntervalChoice &c : kIntervals)
        out << QVariantMap{{QStringLiteral("value"), c.minutes},
                           {QStringLiteral("text"), QString::fromUtf8(c.label)}};
    return out;
}

int SyncTaskEditor::intervalIndex() const
{
    for (int i = 0; i < int(std::size(kIntervals)); ++i)
        if (kIntervals[i].minutes == m_form.intervalMinutes)
            return i;
    return -1;
}

// The value is the enum's number, which is what setDirection() takes back.
QVariantList SyncTaskEditor::directionOptions()
{
    const auto entry = [](SyncDirection d, const char *title, const char *description) {
        return QVariantMap{{QStringLiteral("value"), int(d)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("description"), QString::fromUtf8(description)}};
    };
    return {
        entry(SyncDirection::Upload, "上传（本地→OSS）",
              "将本地新增/修改的文件上传到 OSS，OSS 中多余的文件不受影响"),
        entry(SyncDirection::Download, "下载（OSS→本地）",
              "将 OSS 新增/修改的文件下载到本地，本地多余的文件不受影响"),
        entry(SyncDirection::Bidirectional, "双向同步", "双向同步，本地和 OSS 互相补充，以最新修改为准"),
    };
}

void SyncTaskEditor::componentComplete()
{
    // Queued, so that load() runs from the event loop once the page has finished being set up,
    // with its task id and providers in place. If the object is destroyed first, the call is
    // dropped.
    QMetaObject::invokeMethod(this, &SyncTaskEditor::load, Qt::QueuedConnection);
}

void SyncTaskEditor::load()
{
    if (!m_sync)
        return;
    // Both are fetched, even when the draft will fill the form: the task decides whether saving
    // updates or adds.
    const auto draft = m_sync->getDraft(draftKey());
    const auto task = m_taskId.isEmpty() ? std::nullopt : m_sync->getTaskById(m_taskId);
    if (draft) {
        // The draft's values win over the task's, which is kept for saving.
        m_existing = task;
        // If the draft's task has been deleted, m_existing is empty here and saving makes a new
        // task from the draft.
        m_form = TaskDraft::fromMap(*draft);
    } else if (task) {
        m_existing = task;
        m_form = TaskDraft::of(*task);
    }
    // Opened, the task has been looked at: its conflict mark has done its work.
    if (task)
        m_sync->acknowledgeConflicts(task->id);
    // Sent even when neither a draft nor a task was found; the form then keeps its initial values.
    Q_EMIT formChanged();
    Q_EMIT optionsChanged();
}

// Turns a drop-down position back into an id by building the same list again. A position outside
// it, such as -1 for no selection, changes nothing.
void SyncTaskEditor::chooseAccount(int index)
{
    const QVariantList options = accountOptions();
    if (index >= 0 && index < options.size())
        chooseAccountId(options.at(index).toMap().value(QStringLiteral("value")).toString());
}

void SyncTaskEditor::chooseAccountId(const QString &id)
{
    if (id.isEmpty())
        return;
    m_form.accountId = id;
    // Buckets belong to one account, so the old choice cannot stand under the new one. It is also
    // cleared when the same account is picked again.
    m_form.bucketConfigId.reset();
    Q_EMIT formChanged();
    Q_EMIT optionsChanged();
}

void SyncTaskEditor::chooseBucket(int index)
{
    const QVariantList options = bucketOptions();
    if (index >= 0 && index < options.size())
        chooseBucketId(options.at(index).toMap().value(QStringLiteral("value")).toString());
}

void SyncTaskEditor::chooseBucketId(const QString &id)
{
    if (id.isEmpty())
        return;
    m_form.bucketConfigId = id;
    Q_EMIT formChanged();
    Q_EMIT optionsChanged();
}

void SyncTaskEditor::chooseInterval(int index)
{
    if (index >= 0 && index < int(std::size(kIntervals)))
        setIntervalMinutes(kIntervals[index].minutes);
}

void SyncTaskEditor::chooseFolder(const QUrl &folder)
{
    if (folder.isEmpty())
        return; // the picker was cancelled
    setLocalPath(folder.isLocalFile() ? QDir::toNativeSeparators(folder.toLocalFile()) : folder.toString());
}

void SyncTaskEditor::chooseFolderPath(const QString &path)
{
    if (path.isEmpty())
        return;
    setLocalPath(QDir::toNativeSeparators(path));
}

// Works out all four errors before it answers, so the page can mark every faulty field at once. A
// field that has been put right gets an empty text, which clears its earlier error.
bool SyncTaskEditor::check()
{
    m_nameError = m_form.name.trimmed().isEmpty() ? kEnterName : QString();
    m_localPathError = m_form.localPath.trimmed().isEmpty() ? kChooseFolder : QString();
    // A stored choice whose account or bucket is gone has no entry: the user
    // must choose anew.
    m_accountError = accountIndex() < 0 ? kChooseAccount : QString();
    // Without a valid account there is no bucket position either, so both errors appear together.
    m_bucketError = bucketIndex() < 0 ? kChooseBucket : QString();
    Q_EMIT checksChanged();
    return m_nameError.isEmpty() && m_localPathError.isEmpty() && m_accountError.isEmpty() &&
           m_bucketError.isEmpty();
}

QCoro::QmlTask SyncTaskEditor::save()
{
    return _save();
}

// Gives the reason when storing failed. An empty text means that the task was stored, or that
// nothing was attempted: a save is already running, there is no provider, or a check failed.
QCoro::Task<QString> SyncTaskEditor::_save()
{
    if (m_saving || !m_sync)
        co_return QString();
    if (!check())
        co_return QString();
    if (!m_form.accountId) {
        Q_EMIT messageRequested(kChooseAccount, QStringLiteral("info"));
        co_return QString();
    }
    if (!m_form.bucketConfigId) {
        Q_EMIT messageRequested(QStringLiteral("请选择存储桶配置"), QStringLiteral("info"));
        co_return QString();
    }

    setSaving(true);
    // Storing may outlast the page, so this is tested after the wait before any member is touched.
    QPointer<SyncTaskEditor> self(this);
    SyncProvider *sync = m_sync;
    // Taken before the wait, like the provider above: the draft cleared at the end is then the one
    // this save began with, even if the id or provider changes meanwhile.
    const std::optional<QString> key = draftKey();
    // Each line trimmed as every typed text is, blank ones left out.
    const QStringList excludeLines = ExcludePatterns::linesOf(m_form.excludePatterns);
    QString failure;
    try {
        // Also set when the form came from a draft of a stored task, so that the task is updated
        // and not added a second time.
        if (m_existing) {
            const SyncTask changed = m_existing->copyWith({.name = m_form.name.trimmed(),
                                                           .accountId = *m_form.accountId,
                                                           .bucketConfigId = *m_form.bucketConfigId,
                                                           .localPath = m_form.localPath.trimmed(),
                                                           .remotePath = m_form.remotePath.trimmed(),
                                                           .syncDirection = m_form.direction,
                                                           .intervalMinutes = m_form.intervalMinutes,
                                                           .isEnabled = m_form.isEnabled,
                                                           .excludePatterns = excludeLines});
            co_await sync->updateTask(changed);
        } else {
            SyncTask task = sync->createNewTask(
                *m_form.accountId, *m_form.bucketConfigId, m_form.intervalMinutes, m_form.localPath.trimmed(),
                m_form.name.trimmed(), m_form.remotePath.trimmed(), m_form.direction);
            // createNewTask() is given neither the switch nor the patterns, so both are set before
            // the task is added.
            task.isEnabled = m_form.isEnabled;
            task.excludePatterns = excludeLines;
            co_await sync->addTask(task);
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // The page may have gone (cancelled) while the holder was storing.
    if (!self)
        co_return failure;
    // Reset after a failure too, or the test at the top would turn away the next attempt.
    setSaving(false);
    // The page stays open with m_closed unset, so leaving it later still keeps the input as a
    // draft.
    if (!failure.isEmpty())
        co_return failure;
    sync->clearDraft(key);
    // Set before the signal: closing may destroy this object, and leave() would then store the
    // draft that was just cleared. No member is used after the signal for the same reason.
    m_closed = true;
    Q_EMIT closeRequested();
    co_return QString();
}

// Drops the draft as well, so the input does not come back the next time. As in _save(), m_closed
// comes before the signal to keep leave() from storing it again.
void SyncTaskEditor::cancel()
{
    if (m_sync)
        m_sync->clearDraft(draftKey());
    m_closed = true;
    Q_EMIT closeRequested();
}

// Direction, interval, patterns and the enabled switch do not count either: a form where only
// those were changed is not kept as a draft.
bool SyncTaskEditor::hasInput() const
{
    // The prefix alone does not count as input.
    return !m_form.name.isEmpty() || !m_form.localPath.isEmpty() || m_form.accountId.has_value();
}

// The form as a map, the shape that load() reads back with TaskDraft::fromMap().
QVariantMap SyncTaskEditor::draft() const
{
    return m_form.toMap();
}

void SyncTaskEditor::leave()
{
    if (m_closed || !m_sync)
        return;
    // Set first, so a second call, such as the destructor's after an earlier leave(), does
    // nothing.
    m_closed = true;
    // Input the user emptied is not brought back by an older draft either.
    if (hasInput())
        m_sync->saveDraft(draftKey(), draft());
    else
        m_sync->clearDraft(draftKey());
}

void SyncTaskEditor::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}
