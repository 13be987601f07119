/*
 * Declares the two list models through which views read accounts and bucket configurations. Each
 * joins RowListModel, the Qt model side, with RowStore, which holds the rows, and overrides hooks
 * that give the row count, a row's key and the roles that differ between two versions. New data
 * enters as a whole list through setAccounts() or setConfigs().
 */
#pragma once

#include "models/accountmodel.h"
#include "models/bucketconfig.h"
#include "rowlistmodel.h"

// The accounts as views show them, without their secrets, with the number
// of bucket configurations each has.
struct AccountRow
{
    AccountModel account; // accessKeySecret always empty here
    int bucketCount = 0;
};

// RowStore is inherited as protected, so outside code can't fill the rows directly and has to go
// through setAccounts(), where the secrets are cleared.
class AccountListModel : public RowListModel, protected RowStore<AccountRow>
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // Role numbers have meaning only within one model: Qt::UserRole is 256, so 258 is NameRole
    // here but AccountIdRole in BucketConfigListModel.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, AccessKeyIdRole, CreatedAtRole, BucketCountRole };
    Q_ENUM(Role)

    explicit AccountListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }
    Q_INVOKABLE int indexOf(const QString &accountId) const { return indexOfKey(accountId); }

    void setAccounts(const QList<AccountModel> &accounts, const QList<BucketConfig> &configs);

Q_SIGNALS:
    void countChanged();

protected:
    // Qt counts model rows in int, while QList sizes are qsizetype.
    int rowsHeld() const override { return int(m_rows.size()); }
    // The account's id identifies its row, so it has to be unique in the list and stay the same
    // when other fields change.
    QString keyOf(const AccountRow &row) const override { return row.account.id; }
    QList<int> changedRoles(const AccountRow &a, const AccountRow &b) const override;
    void onRowsChanged() override { Q_EMIT countChanged(); }
};

// The bucket configurations as views show them, in the holder's order.
class BucketConfigListModel : public RowListModel, protected RowStore<BucketConfig>
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // A new role also needs an entry in roleNames(), a case in data() and a comparison in
    // changedRoles().
    enum Role {
        IdRole = Qt::UserRole + 1,
        AccountIdRole,
        NameRole,
        BucketNameRole,
        EndpointRole,
        RegionRole,
        CreatedAtRole,
        ChoiceTextRole, // "name (bucket)", as a drop-down of configurations shows it
    };
    Q_ENUM(Role)

    explicit BucketConfigListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }
    Q_INVOKABLE int indexOf(const QString &configId) const { return indexOfKey(configId); }

    // The configurations themselves are the rows, so they need no conversion like the one in
    // setAccounts().
    void setConfigs(const QList<BucketConfig> &configs) { syncRows(configs); }

Q_SIGNALS:
    void countChanged();

protected:
    int rowsHeld() const override { return int(m_rows.size()); }
    QString keyOf(const BucketConfig &row) const override { return row.id; }
    QList<int> changedRoles(const BucketConfig &a, const BucketConfig &b) const override;
    void onRowsChanged() override { Q_EMIT countChanged(); }
};
