/*
 * Provides a test CA and a server certificate signed by it, made with the openssl program and kept
 * in a folder that later runs reuse. The constructor takes a lock, tries load(), and only when
 * that refuses the set calls generate() and loads again. A stamp file, removed before generating
 * and written last, marks a set as complete. The certificate members are set only by a load() that
 * passes every check.
 */
#include "testca.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// Name of an empty file whose presence alone tells load() that generate() got through every step.
const QString kStamp = QStringLiteral("complete");

// A file that cannot be opened reads as empty, which load() then rejects because no certificate or
// key comes out of it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The folder the certificates are kept in: $KELVANE_TEST_CA_DIR when set
// (a Windows test run has no openssl program: the host makes them there
// beforehand), else one of the user's own under the temporary path.
QString caFolder()
{
    const QString given = qEnvironmentVariable("KELVANE_TEST_CA_DIR");
    if (!given.isEmpty())
        return QDir::cleanPath(given);
#ifdef Q_OS_WIN
    // The temporary path is the user's own there.
    return QDir::tempPath() + QStringLiteral("/kelvane-test-ca");
#else
    // The user id keeps users who share one temporary folder from meeting each other's files and
    // permissions.
    return QDir::tempPath() + QStringLiteral("/kelvane-test-ca-") + QString::number(getuid());
#endif
}

} // namespace

// A wildcard stands for one label only: bucket.oss-cn-hangzhou.aliyuncs.com needs the first entry,
// oss-cn-hangzhou.aliyuncs.com the second. generate() writes these names and load() demands them,
// so adding one here makes the next run replace an older set.
QStringList TestCa::serverDnsNames()
{
    return {QStringLiteral("*.oss-cn-hangzhou.aliyuncs.com"), QStringLiteral("*.aliyuncs.com"),
            QStringLiteral("*.oss.test"), QStringLiteral("*.test"), QStringLiteral("localhost")};
}

const TestCa &TestCa::instance()
{
    // A function-local static is made once even when threads race to it.
    static const TestCa ca;
    return ca;
}

TestCa::TestCa()
{
    const QString dir = caFolder();
    // Test programs run in parallel: one makes the files, the others wait.
    QLockFile lock(dir + QStringLiteral(".lock"));
    // The lock file sits beside the folder, which may not exist yet; it is held until the
    // constructor returns, so load() and generate() both run under it.
    lock.setStaleLockTime(60000);
    if (!lock.lock()) {
        m_error = QStringLiteral("cannot lock %1.lock").arg(dir);
        return;
    }
    // A process that waited for the lock finds the set the first one made and stops here.
    if (load(dir))
        return;
    if (!generate(dir))
        return;
    if (!load(dir) && m_error.isEmpty())
        m_error = QStringLiteral("the certificates made in %1 do not load").arg(dir);
}

bool TestCa::load(const QString &dir)
{
    if (!QFile::exists(dir + QLatin1Char('/') + kStamp))
        return false;
    const QList<QSslCertificate> ca = QSslCertificate::fromData(readFile(dir + QStringLiteral("/ca.crt")));
    const QList<QSslCertificate> server =
        QSslCertificate::fromData(readFile(dir + QStringLiteral("/server.crt")));
    const QSslKey key(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec);
    if (ca.size() != 1 || server.size() != 1 || key.isNull())
        return false;
    // Reuse only what will stay valid for this run and names every host the
    // tests use (an older set may lack a name added since).
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(2);
    for (const QSslCertificate &cert : {ca.first(), server.first()}) {
        // With two days of margin, a set made for 825 days is replaced once fewer than 2 remain.
        if (cert.expiryDate() < soon || cert.effectiveDate() > QDateTime::currentDateTimeUtc())
            return false;
    }
    const QStringList names = server.first().subjectAlternativeNames().values(QSsl::DnsEntry);
    for (const QString &name : serverDnsNames()) {
        if (!names.contains(name))
            return false;
    }
    if (server.first().issuerInfo(QSslCertificate::CommonName) !=
        ca.first().subjectInfo(QSslCertificate::CommonName))
        return false;
    // Assigned only after all checks, so a refused set leaves nothing half filled in.
    m_caCertificate = ca.first();
    m_serverCertificate = server.first();
    m_serverKey = key;
    m_caCertificatePath = dir + QStringLiteral("/ca.crt");
    return true;
}

bool TestCa::generate(const QString &dir)
{
    QDir().mkpath(dir);
    // Only the owner may enter, since the private keys are written here without a passphrase.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Gone before any file changes: if a step fails or the run is killed, load() refuses the mix
    // of old and new files.
    QFile::remove(dir + QLatin1Char('/') + kStamp);

    QStringList san;
    for (const QString &name : serverDnsNames())
        san << QStringLiteral("DNS:") + name;
    // Clients that connect by address match an IP entry, not a DNS one.
    san << QStringLiteral("IP:127.0.0.1");
    const QByteArray extensions = "basicConstraints=critical,CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                  "extendedKeyUsage=serverAuth\n"
                                  "subjectKeyIdentifier=hash\n"
                                  "authorityKeyIdentifier=keyid,issuer\n"
                                  "subjectAltName=" +
                                  san.join(QLatin1Char(',')).toLatin1() + "\n";
    if (!writeFile(dir + QStringLiteral("/server.ext"), extensions)) {
        m_error = QStringLiteral("cannot write in %1").arg(dir);
        return false;
    }

    // A serial of its own each time, or a client that cached an older
    // certificate of the same issuer and serial would be confused.
    const QString serial =
        QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 16, 16, QLatin1Char('0'));
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the CA comes first, because the third step signs server.csr with ca.key
    // and ca.crt. The file names are relative and resolve in the working directory set below.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new")} + ecKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("825"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Kelvane Test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                        QStringLiteral("server.csr"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=localhost")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"), serial,
                    QStringLiteral("-days"), QStringLiteral("825"), QStringLiteral("-extfile"),
                    QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.crt")},
    };
    for (const QStringList &arguments : steps) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        // waitForFinished() is also false when openssl cannot be started, so a missing program
        // ends up here with errorString() telling why.
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            m_error =
                QStringLiteral("openssl %1 failed: %2 %3")
                    .arg(arguments.first(), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
            return false;
        }
    }
    return writeFile(dir + QLatin1Char('/') + kStamp, QByteArray());
}
