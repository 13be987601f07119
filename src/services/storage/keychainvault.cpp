/*
 * Keeps text secrets in the system's credential vault, one QtKeychain job for each call. Reading,
 * writing and deleting take the same path: build a job for the service name, set the key, start
 * it, suspend until it reports finished, then turn its error code into a result or a KelvaneError.
 * The calls share nothing but the service name.
 */
#include "services/storage/keychainvault.h"

#include "utils/error.h"

#include <QCoro/QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {
// The coroutine resumes from the job's own finished signal, so the job may still be emitting when
// its pointer goes out of scope. deleteLater puts the deletion off to the event loop; a plain
// delete could destroy the job under its own signal.
struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

// The verb in what goes into the message: "read" with AccessDenied gives "Credential vault read
// failed: access to the credential vault was denied". Codes without a text here fall back on the
// job's own.
QString describe(const QKeychain::Job &job, const char *what)
{
    QString reason;
    switch (job.error()) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        reason = QStringLiteral("access to the credential vault was denied");
        break;
    case QKeychain::NoBackendAvailable:
        reason = QStringLiteral("no credential vault is available on this system");
        break;
    case QKeychain::NotImplemented:
        reason = QStringLiteral("the credential vault does not support this operation");
        break;
    default:
        reason = job.errorString();
    }
    return QStringLiteral("Credential vault %1 failed: %2").arg(QLatin1String(what), reason);
}

// The most bytes one secret may take in the system's vault, 0 for no limit
// worth checking. Windows' Credential Manager holds at most 2,560 bytes a
// credential (CRED_MAX_CREDENTIAL_BLOB_SIZE), and QtKeychain stores the
// text as UTF-8 there; a longer one is refused before it is tried.
constexpr qsizetype maxSecretBytes()
{
#ifdef Q_OS_WIN
    return 5 * 512;
#else
    return 0;
#endif
}
} // namespace

KeychainVault::KeychainVault(QString serviceName) : m_service(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainVault::readSecret(QString key)
{
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    // A QtKeychain job deletes itself after finishing unless told not to. JobPtr owns this one,
    // and its error and text are still read after the wait.
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // A missing entry is an answer, not a failure: the caller gets nullopt, which differs from a
    // stored empty text.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw KelvaneError(describe(*job, "read"));
    co_return job->textData();
}

QCoro::Task<> KeychainVault::writeSecret(QString key, QString value)
{
    // The limit counts UTF-8 bytes, not characters: 1,000 characters of three bytes each take
    // 3,000 and are refused on Windows, while exactly 2,560 bytes pass.
    const qsizetype bytes = value.toUtf8().size();
    if (maxSecretBytes() > 0 && bytes > maxSecretBytes())
        throw KelvaneError(
            QStringLiteral("Credential vault write failed: the secret takes %1 bytes, more than "
                           "the %2 the Windows Credential Manager holds for one")
                .arg(bytes)
                .arg(maxSecretBytes()));
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw KelvaneError(describe(*job, "write"));
}

QCoro::Task<> KeychainVault::deleteSecret(QString key)
{
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setAutoDelete(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // An entry that is already gone counts as deleted, so deleting twice is no error.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw KelvaneError(describe(*job, "delete"));
}
