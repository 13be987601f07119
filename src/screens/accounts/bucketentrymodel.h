#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// One bucket configuration as the account editor's form holds it. Nothing
// of it is stored until the editor saves.
struct BucketEntry
{
    std::optional<QString> existingId; // the stored configuration it edits
    QString name;
    QString bucketName;
    QString region;
    QString endpoint;
    QString customDomain;      // as typed
    QString customDomainError; // its check's message, until the next save
    bool testing = false;
    quint64 key = 0; // stays with the entry while others come and go

    // Both texts, trimmed, are filled in.
    bool isValid() const { return !name.trimmed().isEmpty() && !bucketName.trimmed().isEmpty(); }
    // The custom domain as stored: trimmed, without a leading "https://" and
    // without trailing "/", a host with an optional port; nothing, with the
    // message for the user in *error, for "http://" ("自定义域名仅支持
    // HTTPS") or anything else ("自定义域名格式不正确").
    static std::optional<QString> normalizeDomain(const QString &typed, QString *error = nullptr);
};

// The bucket entries of the account editor, in the order shown: a card each.
class BucketEntryModel : public QAbstractListModel
{
    Q_OBJECT
    // Reached only as the account editor's entries.
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NumberRole = Qt::UserRole + 1, // position + 1
        NameRole,
        BucketNameRole,
        RegionRole,
        RegionIndexRole, // row of the region table, -1 for a region it does not hold
        EndpointRole,
        TestingRole,
        ExistingIdRole,
        CustomDomainRole,
        CustomDomainErrorRole,
    };
    Q_ENUM(Role)

    explicit BucketEntryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_entries.size()); }

    const QList<BucketEntry> &entries() const { return m_entries; }
    const BucketEntry &at(int i) const { return m_entries.at(i); }
    int indexOfKey(quint64 key) const;

    void append(BucketEntry entry);
    void appendAll(const QList<BucketEntry> &entries);
    void remove(int i);
    void change(int i, const BucketEntry &entry);

Q_SIGNALS:
    void countChanged();

private:
    QList<BucketEntry> m_entries;
    quint64 m_nextKey = 1;
};
