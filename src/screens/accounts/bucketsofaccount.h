#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The bucket configurations of one account, in stored order, for its card on
// the accounts page and for the task editor's bucket drop-down: a filter
// over the holder's list, so both follow every change of it.
class BucketsOfAccount : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit BucketsOfAccount(QObject *parent = nullptr);

    QString accountId() const { return m_accountId; }
    void setAccountId(const QString &id);
    int count() const { return rowCount(); }

Q_SIGNALS:
    void accountIdChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_accountId;
};
