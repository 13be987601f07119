// bench_transfer: one big upload and download through OssService over
// loopback HTTPS, against curl moving the same file to the same server in
// the same run. Prints throughput ratios (ours / curl's), upload and
// download, and the peak memory of this process. Every figure is the best
// of three, the two sides taking turns, each side's file on disk before its
// clock stops. The upload is measured both as a run sends it (with the
// digest its scan computed, one read of the file) and computing its own
// digest first (two reads). Beside each upload's speed it prints the CPU
// time the client spent on it (all of its threads), which says what the
// upload would cost against a server on another machine.
//
//   bench_transfer [size in MiB, default 1024]

#include "services/oss/ossservice.h"
#include "taskwait.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {
const QString kBucket = QStringLiteral("bench-bucket");
const QString kEndpoint = QStringLiteral("oss-cn-hangzhou.aliyuncs.com");
const QString kKeyId = QStringLiteral("LTAIbenchkey");
const QString kSecret = QStringLiteral("bench-secret");

// Sends the program's https://<bucket>.<endpoint> requests to the server's
// loopback port, keeping Host and the TLS peer name, and trusting its CA.
class TlsLoopback : public QNetworkAccessManager
{
public:
    TlsLoopback(quint16 port, const QList<QSslCertificate> &ca) : m_port(port), m_ca(ca) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        QNetworkRequest request(original);
        QUrl url = original.url();
        const QString host = url.host();
        request.setRawHeader("Host", host.toUtf8());
        request.setPeerVerifyName(host);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_ca);
        request.setSslConfiguration(tls);
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    quint16 m_port;
    QList<QSslCertificate> m_ca;
};

qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// CPU seconds, user and system, of this process (who = RUSAGE_SELF) or of
// its ended and reaped children (RUSAGE_CHILDREN: the curl runs).
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Puts what was written to path on disk, as a download of ours does before
// its file takes the target's place.
bool syncFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0) {
        std::fprintf(stderr, "cannot sync %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool runCurl(const QStringList &args)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 sizeMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 size = sizeMiB << 20;

    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(16 << 20, Qt::Uninitialized);
        QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 written = 0; written < size; written += block.size())
            f.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }

    QProcess server;
    server.start(QStringLiteral(KELVANE_OSS_SERVER),
                 {QStringLiteral("--tls"), QStringLiteral("--bucket"), kBucket,
                  QStringLiteral("--access-key-id"), kKeyId, QStringLiteral("--access-key-secret"), kSecret,
                  QStringLiteral("--data-dir"), work.filePath(QStringLiteral("server"))});
    quint16 port = 0;
    QString caPath;
    while ((port == 0 || caPath.isEmpty()) && server.waitForReadyRead(30000)) {
        while (server.canReadLine()) {
            const QString line = QString::fromUtf8(server.readLine()).trimmed();
            if (line.startsWith(QLatin1String("listening on ")))
                port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            else if (line.startsWith(QLatin1String("ca certificate: ")))
                caPath = line.mid(16);
        }
    }
    if (port == 0 || caPath.isEmpty()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const auto ca = QSslCertificate::fromPath(caPath);
    TlsLoopback network(port, ca);
    const AccountModel account{QStringLiteral("a"), QStringLiteral("bench"), kKeyId, kSecret, {}};
    const BucketConfig bucket{QStringLiteral("b"),
                              QStringLiteral("a"),
                              QStringLiteral("bench"),
                              kBucket,
                              kEndpoint,
                              QStringLiteral("cn-hangzhou"),
                              {}};
    OssService oss(account, bucket, &network);

    const QString host = kBucket + QLatin1Char('.') + kEndpoint;
    const QString url = QStringLiteral("https://%1:%2/").arg(host).arg(port);
    const auto curlArgs = [&](const QString &verb, const QString &key) {
        QStringList args{QStringLiteral("-sS"),       QStringLiteral("-f"),
                         QStringLiteral("--cacert"),  caPath,
                         QStringLiteral("--resolve"), QStringLiteral("%1:%2:127.0.0.1").arg(host).arg(port),
                         QStringLiteral("-H"),        QStringLiteral("Expect:")};
        const QString type =
            verb == QLatin1String("PUT") ? QStringLiteral("application/octet-stream") : QString();
        for (const auto &[name, value] : oss._buildHeaders(verb, key, {}, type))
            args << QStringLiteral("-H") << QString::fromUtf8(name + ": " + value);
        return args;
    };

    // The digest a run's scan has already computed; a run's upload sends it
    // and reads the file once.
    QString scanMd5;
    {
        QFile f(source);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
            return 1;
        scanMd5 = QString::fromLatin1(hash.result().toHex());
    }

    std::printf("file: %lld MiB, loopback HTTPS, server in a process of its own\n", sizeMiB);
    QElapsedTimer t;

    // Best of three each, alternating, so that a slow moment of the shared
    // machine does not land on one side only.
    double curlUp = 1e9;
    double oursUp = 1e9;
    double oursUpHashing = 1e9;
    double curlUpCpu = 1e9;
    double oursUpCpu = 1e9;
    // Each upload starts with no dirty pages of an earlier one waiting to be
    // written back, which would otherwise land on whichever upload comes next,
    // and ends once the server's copy is on disk.
    for (int round = 0; round < 3; ++round) {
        ::sync();
        double cpu = cpuSeconds(RUSAGE_CHILDREN);
        t.start();
        if (!runCurl(curlArgs(QStringLiteral("PUT"), QStringLiteral("curl.bin"))
                     << QStringLiteral("-T") << source << url + QStringLiteral("curl.bin")))
            return 1;
        ::sync();
        curlUp = std::min(curlUp, t.nsecsElapsed() / 1e9);
        curlUpCpu = std::min(curlUpCpu, cpuSeconds(RUSAGE_CHILDREN) - cpu);

        ::sync();
        cpu = cpuSeconds(RUSAGE_SELF);
        t.restart();
        waitForTask(oss.uploadFile(source, QStringLiteral("ours.bin"), scanMd5));
        ::sync();
        oursUp = std::min(oursUp, t.nsecsElapsed() / 1e9);
        oursUpCpu = std::min(oursUpCpu, cpuSeconds(RUSAGE_SELF) - cpu);

        ::sync();
        t.restart();
        waitForTask(oss.uploadFile(source, QStringLiteral("ours-hashing.bin")));
        ::sync();
        oursUpHashing = std::min(oursUpHashing, t.nsecsElapsed() / 1e9);
    }

    // Downloads, best of three, alternating: each side's file is on disk
    // before its clock stops (ours syncs its partial file before it takes
    // the target's place; curl's output is synced here), and each starts
    // with no dirty pages of the one before.
    double curlDown = 1e9;
    double oursDown = 1e9;
    double curlDownCpu = 1e9;
    double oursDownCpu = 1e9;
    const QString curlFile = work.filePath(QStringLiteral("curl-down.bin"));
    const QString oursFile = work.filePath(QStringLiteral("ours-down.bin"));
    for (int round = 0; round < 3; ++round) {
        QFile::remove(curlFile);
        ::sync();
        double cpu = cpuSeconds(RUSAGE_CHILDREN);
        t.restart();
        if (!runCurl(curlArgs(QStringLiteral("GET"), QStringLiteral("ours.bin"))
                     << QStringLiteral("-o") << curlFile << url + QStringLiteral("ours.bin")) ||
            !syncFile(curlFile))
            return 1;
        curlDown = std::min(curlDown, t.nsecsElapsed() / 1e9);
        curlDownCpu = std::min(curlDownCpu, cpuSeconds(RUSAGE_CHILDREN) - cpu);

        QFile::remove(oursFile);
        ::sync();
        cpu = cpuSeconds(RUSAGE_SELF);
        t.restart();
        waitForTask(oss.downloadFile(QStringLiteral("ours.bin"), oursFile));
        oursDown = std::min(oursDown, t.nsecsElapsed() / 1e9);
        oursDownCpu = std::min(oursDownCpu, cpuSeconds(RUSAGE_SELF) - cpu);
    }

    const bool same = QFileInfo(oursFile).size() == size;
    const double mib = double(sizeMiB);
    std::printf(
        "upload, digest from the scan (as a run sends it): ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f "
        "(aim >= 0.90)\n",
        mib / oursUp, mib / curlUp, curlUp / oursUp);
    std::printf("upload, digest from the scan, client CPU per GiB: ours %.2f s, curl %.2f s, ratio %.2f\n",
                oursUpCpu * 1024 / mib, curlUpCpu * 1024 / mib, oursUpCpu / curlUpCpu);
    std::printf(
        "upload, digest computed first (before):           ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f\n",
        mib / oursUpHashing, mib / curlUp, curlUp / oursUpHashing);
    std::printf(
        "download, checked and synced to disk: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (aim >= 0.90)\n",
        mib / oursDown, mib / curlDown, curlDown / oursDown);
    std::printf("download, client CPU per GiB: ours %.2f s, curl %.2f s, ratio %.2f\n",
                oursDownCpu * 1024 / mib, curlDownCpu * 1024 / mib, oursDownCpu / curlDownCpu);
    std::printf("peak memory of this process: %.1f MiB (aim < 64 MiB)\n", peakRssKiB() / 1024.0);
    std::printf("downloaded file complete: %s\n", same ? "yes" : "NO");
    server.terminate();
    server.waitForFinished(10000);
    return same ? 0 : 1;
}
