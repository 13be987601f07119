#pragma once

#include "models/syncenums.h"
#include "providers/accountprovider.h"
#include "providers/settingsprovider.h"
#include "providers/syncprovider.h"
#include "providers/themeprovider.h"
#include "services/sync/syncprogress.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QtQml/qqml.h>

// The state holders live in the core, which knows nothing of QML. Views reach
// them only through AppRoot's properties; these registrations give QML their
// types (properties, enumerations) without letting views create any.
struct ThemeProviderForeign
{
    Q_GADGET
    QML_FOREIGN(ThemeProvider)
    QML_NAMED_ELEMENT(ThemeProvider)
    QML_UNCREATABLE("The theme holder is reached through AppRoot.themeProvider")
};

struct AccountProviderForeign
{
    Q_GADGET
    QML_FOREIGN(AccountProvider)
    QML_NAMED_ELEMENT(AccountProvider)
    QML_UNCREATABLE("The account holder is reached through AppRoot.accountProvider")
};

struct SyncProviderForeign
{
    Q_GADGET
    QML_FOREIGN(SyncProvider)
    QML_NAMED_ELEMENT(SyncProvider)
    QML_UNCREATABLE("The sync holder is reached through AppRoot.syncProvider")
};

struct SettingsProviderForeign
{
    Q_GADGET
    QML_FOREIGN(SettingsProvider)
    QML_NAMED_ELEMENT(SettingsProvider)
    QML_UNCREATABLE("The settings holder is reached through AppRoot.settingsProvider")
};

struct TaskListModelForeign
{
    Q_GADGET
    QML_FOREIGN(TaskListModel)
    QML_NAMED_ELEMENT(TaskListModel)
    QML_UNCREATABLE("Reached through AppRoot.syncProvider.tasks")
};

struct LogListModelForeign
{
    Q_GADGET
    QML_FOREIGN(LogListModel)
    QML_NAMED_ELEMENT(LogListModel)
    QML_UNCREATABLE("Reached through AppRoot.syncProvider.logs")
};

struct AccountListModelForeign
{
    Q_GADGET
    QML_FOREIGN(AccountListModel)
    QML_NAMED_ELEMENT(AccountListModel)
    QML_UNCREATABLE("Reached through AppRoot.accountProvider.accounts")
};

struct BucketConfigListModelForeign
{
    Q_GADGET
    QML_FOREIGN(BucketConfigListModel)
    QML_NAMED_ELEMENT(BucketConfigListModel)
    QML_UNCREATABLE("Reached through AppRoot.accountProvider.bucketConfigs")
};

// The records' enumerations and a run's phase, as SyncDirection.Upload,
// TaskStatus.Error, LogLevel.Info and SyncPhase.Uploading: the same
// declarations the core uses, each under the name views know it by.
namespace SyncDirectionForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Kelvane::SyncDirections)
QML_NAMED_ELEMENT(SyncDirection)
} // namespace SyncDirectionForeign

namespace TaskStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Kelvane::SyncStatuses)
QML_NAMED_ELEMENT(TaskStatus)
} // namespace TaskStatusForeign

namespace LogLevelForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Kelvane::LogLevels)
QML_NAMED_ELEMENT(LogLevel)
} // namespace LogLevelForeign

namespace SyncPhaseForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(SyncProgress)
QML_NAMED_ELEMENT(SyncPhase)
} // namespace SyncPhaseForeign

// Qt 6.4 describes QAbstractItemModel to no QML module, so the tools could
// resolve none of the module's list models (and no type made from one).
struct AbstractItemModelForeign
{
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

// Nor QAbstractListModel, the base of the module's list models.
struct AbstractListModelForeign
{
    Q_GADGET
    QML_FOREIGN(QAbstractListModel)
    QML_ANONYMOUS
};
