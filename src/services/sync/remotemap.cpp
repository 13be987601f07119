#include "services/sync/remotemap.h"

#include "services/oss/failurehints.h"
#include "services/sync/pathrules.h"
#include "services/sync/transferlanes.h"
#include "utils/error.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The listing as a run's map, with only what the run needs of it: the
// relative key names the object, so the full key is not kept beside it,
// and where the key and the ETag equal a path and a digest of the local map
// they share its texts.
class RemoteMapBuilder
{
public:
    // Objects of the keys in busyKeys are left out, and those the patterns
    // exclude.
    RemoteMapBuilder(QString prefix, const LocalFileMap *localFiles, QSet<QString> busyKeys = {},
                     ExcludePatterns excluded = {})
        : m_prefix(std::move(prefix)), m_localFiles(localFiles), m_busyKeys(std::move(busyKeys)),
          m_excluded(std::move(excluded))
    {
        // Mostly the same paths on both sides: one allocation, not a
        // doubling at every power of two.
        m_map.reserve(localFiles->size());
    }

    void take(QList<OssObject> page)
    {
        for (OssObject &object : page) {
            QString relativeKey =
                object.key.startsWith(m_prefix) ? object.key.mid(m_prefix.size()) : std::move(object.key);
            if (relativeKey.isEmpty() || (!m_busyKeys.isEmpty() && m_busyKeys.contains(relativeKey)))
                continue;
            // A listing has no folders to pass over: each key is asked about
            // every folder on its way, a folder marker as the folder it is.
            if (!m_excluded.isEmpty() &&
                m_excluded.excludes(relativeKey, relativeKey.endsWith(QLatin1Char('/'))))
                continue;
            if (const QString *path = m_localFiles->findKey(relativeKey)) {
                relativeKey = *path;
                if (const QString *md5 = m_localFiles->find(*path); md5 && *md5 == object.etag)
                    object.etag = *md5;
            }
            object.key = QString();
            m_map.insert(relativeKey, std::move(object));
        }
    }

    RemoteObjectMap &map() { return m_map; }

private:
    QString m_prefix;
    const LocalFileMap *m_localFiles;
    QSet<QString> m_busyKeys;
    ExcludePatterns m_excluded;
    RemoteObjectMap m_map;
};

// The objects whose content nothing but a HEAD tells: (relative key,
// listed ETag).
QList<std::pair<QString, QString>> objectsToHead(const LocalFileMap &localFiles,
                                                 const RemoteObjectMap &remoteObjects,
                                                 const ObjectIdentity &identity)
{
    const PathRules rules = PathRules::native();
    QList<std::pair<QString, QString>> toHead;
    for (const auto &[relativePath, md5] : localFiles) {
        const QString relativeKey = rules.toRelativeKey(relativePath);
        const OssObject *object = remoteObjects.find(relativeKey);
        if (object && identity.needsHead(relativePath, relativeKey, md5, *object))
            toHead.append({relativeKey, object->etag});
    }
    return toHead;
}

} // namespace

QCoro::Task<> listRemoteObjects(SyncRun &run)
{
    QSet<QString> busyKeys;
    for (const QString &path : std::as_const(run.scan.busy))
        busyKeys.insert(PathRules::native().toRelativeKey(path));
    RemoteMapBuilder building(run.prefix, &run.scan.files, std::move(busyKeys), run.excluded);
    co_await run.oss->listObjects(run.prefix, std::bind_front(&RemoteMapBuilder::take, &building),
                                  run.pool());
    run.remoteObjects = std::move(building.map());
}

QCoro::Task<> headUnknownObjects(SyncRun &run)
{
    const QList<std::pair<QString, QString>> toHead = co_await QtConcurrent::run(
        run.pool(), &objectsToHead, run.localFiles(), run.remoteObjects, run.identity);
    co_await runJobs(run.lanes(), toHead.size(), [&](qsizetype i) -> QCoro::Task<> {
        run.throwIfCancelled();
        const auto &[relativeKey, etag] = toHead.at(i);
        try {
            const OssObjectHead head = co_await run.oss->headObject(run.prefix + relativeKey);
            // Changed since the listing: what the HEAD says is of another
            // version, and the listed one is not known to be equal.
            if (head.etag != etag)
                throw KelvaneError(
                    QStringLiteral("The object changed while the run compared it; the next run "
                                   "compares it again"));
            run.identity.learn(relativeKey, etag, head.crc64);
        } catch (const std::exception &e) {
            run.throwIfCancelled();
            run.identity.fail(relativeKey, FailureHints::logText(e));
        }
    });
}

RemoteObjectMap remoteObjectMapOf(const QList<OssObject> &objects, const QString &prefix)
{
    RemoteObjectMap map;
    map.reserve(objects.size());
    for (const OssObject &object : objects) {
        const QString relativeKey =
            object.key.startsWith(prefix) ? object.key.mid(prefix.size()) : object.key;
        if (!relativeKey.isEmpty())
            map.insert(relativeKey, object);
    }
    return map;
}
