// bench_transfer: one big upload and download through OssService over
// loopback HTTPS, against curl moving the same file in the same run, to
// two peers: the local OSS server (a process of its own, which stores and
// hashes what it gets) and bench_wirepeer, which only reads or only writes,
// so that neither side waits on the server. Prints ratios, ours / curl's,
// of throughput and of client CPU per GiB (all threads; for a download
// ours includes the MD5 and CRC-64 checks, curl's has none): the single
// PUT both through the network access manager and written on a connection
// of its own, the upload in parts (its parts one after the other, both
// sides), the checked download. Every figure is the best of the rounds,
// the sides taking turns. With --sweep it first times the download with
// other read buffers and write blocks, which is how their defaults were
// chosen.
//
//   bench_transfer [size in MiB, default 1024] [--rounds N] [--sweep]

#include "services/oss/ossmultipart.h"
#include "services/oss/ossnetwork.h"
#include "services/oss/ossservice.h"
#include "services/oss/transfertuning.h"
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
// The local server is started with these same values as its bucket and key pair, and the account
// below signs with them, so both sides have to change together.
const QString kBucket = QStringLiteral("bench-bucket");
const QString kEndpoint = QStringLiteral("oss-cn-hangzhou.aliyuncs.com");
const QString kKeyId = QStringLiteral("LTAIbenchkey");
const QString kSecret = QStringLiteral("bench-secret");

// Sends the program's https://<bucket>.<endpoint> requests to the server's
// loopback port, keeping Host and the TLS peer name, and trusting its CA.
class TlsLoopback : public OssNetwork
{
public:
    TlsLoopback(quint16 port, const QList<QSslCertificate> &ca) : m_port(port), m_ca(ca) {}

    QNetworkRequest route(Operation, const QNetworkRequest &original) const override
    {
        QNetworkRequest request(original);
        QUrl url = original.url();
        const QString host = url.host();
        request.setRawHeader("Host", host.toUtf8());
        request.setPeerVerifyName(host);
        // A copy of the default configuration takes the extra CA, so the process-wide default
        // stays as it was.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_ca);
        request.setSslConfiguration(tls);
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        request.setUrl(url);
        return request;
    }

private:
    quint16 m_port;
    QList<QSslCertificate> m_ca;
};

// Peak resident memory in KiB since the process began, or -1 when the status file can't be opened
// or has no such line. A line "VmHWM:   51200 kB" loses its six-character label, is trimmed to
// "51200 kB" and yields 51200.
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
    // A timeval splits whole seconds from microseconds: 2 s and 500000 us become 2.5.
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Puts what was written to path on disk, as a download of ours does before
// its file takes the target's place.
bool syncFile(const QString &path)
{
    // ReadWrite leaves the content in place, where WriteOnly alone would truncate the file. fsync
    // works on the file and not on the handle that wrote it, so a fresh handle can flush what curl
    // wrote.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0) {
        std::fprintf(stderr, "cannot sync %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Starts a peer that prints its port and its CA; false when it did not.
bool startPeer(QProcess *process, const QString &program, const QStringList &args, quint16 *port,
               QString *caPath)
{
    process->start(program, args);
    // Both values must have come before the loop ends, in either order, and port has to be 0 and
    // caPath empty on entry. The 60 seconds bound each wait for output, not the whole start; a
    // process that ends early also stops the loop.
    while ((*port == 0 || caPath->isEmpty()) && process->waitForReadyRead(60000)) {
        // Output can arrive cut in the middle of a line; an unfinished one stays in the process's
        // buffer until the next pass.
        while (process->canReadLine()) {
            const QString line = QString::fromUtf8(process->readLine()).trimmed();
            // The port is whatever follows the last colon, so a line ending in ":8443" gives 8443.
            // The 16 skipped below is the length of "ca certificate: ".
            if (line.startsWith(QLatin1String("listening on ")))
                *port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            else if (line.startsWith(QLatin1String("ca certificate: ")))
                *caPath = line.mid(16);
        }
    }
    return *port != 0 && !caPath->isEmpty();
}

// Raw 16-byte MD5 of length bytes from offset, or an empty array if the file can't be opened or
// sought or ends before the range does. A length of 0 gives the digest of no data.
QByteArray md5OfRange(const QString &path, qint64 offset, qint64 length)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (length > 0) {
        // A read may return less than asked, so the remainder shrinks by what really came. A range
        // of 2.5 MiB is asked for as 1, 1 and 0.5 MiB, which keeps the read from running into the
        // next part.
        const qint64 n = f.read(buffer.data(), std::min<qint64>(length, buffer.size()));
        if (n <= 0)
            return {};
        hash.addData(QByteArrayView(buffer.constData(), n));
        length -= n;
    }
    return hash.result();
}

// Runs one curl to its end, with no time limit. Waiting for it also reaps it, and only then does
// its CPU time count in RUSAGE_CHILDREN, which timed() reads straight afterwards.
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

// Best time and best CPU of one side. Each is kept on its own, so the two may come from different
// rounds.
struct Figures
{
    // Larger than a real run would take, so that the first take() replaces both values.
    double seconds = 1e9;
    double cpu = 1e9;
    void take(double s, double c)
    {
        seconds = std::min(seconds, s);
        cpu = std::min(cpu, c);
    }
};

// A port of 0 and an empty caPath mean "not announced yet", the state startPeer waits to leave.
struct Peer
{
    QString name;
    quint16 port = 0;
    QString caPath;
    bool stores = true; // keeps what it gets (a download reads back an upload)
};

// Returns 1 when a peer does not start, a curl run fails or a download of ours has the wrong size,
// otherwise 0. Missing the aims printed at the end does not change the result.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each result as soon as it is printed, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qint64 sizeMiB = 1024;
    int rounds = 3;
    bool sweep = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, QByteArray(argv[++i]).toInt());
        else if (arg == "--sweep")
            sweep = true;
        else
            sizeMiB = arg.toLongLong();
    }
    const qint64 size = sizeMiB << 20;
    // The last part takes the rest: 20 MiB splits into 8, 8 and 4 MiB, and the default 1024 MiB
    // into 128 equal parts.
    const qint64 partSize = 8 << 20;

    // Declared before the two processes and therefore destroyed after them, since the server keeps
    // its data inside this directory.
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        // One block of random data from a fixed seed is written over and over, so runs of the same
        // size send the same bytes. The last write is cut to fit: 20 MiB is one full block and 4
        // MiB of the next.
        QByteArray block(16 << 20, Qt::Uninitialized);
        QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 written = 0; written < size; written += block.size())
            f.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }

    QList<Peer> peers;
    QProcess server;
    {
        Peer peer{QStringLiteral("local server"), 0, {}, true};
        if (!startPeer(&server, QStringLiteral(KELVANE_OSS_SERVER),
                       {QStringLiteral("--tls"), QStringLiteral("--bucket"), kBucket,
                        QStringLiteral("--access-key-id"), kKeyId, QStringLiteral("--access-key-secret"),
                        kSecret, QStringLiteral("--data-dir"), work.filePath(QStringLiteral("server"))},
                       &peer.port, &peer.caPath)) {
            std::fprintf(stderr, "the server did not start\n");
            return 1;
        }
        peers << peer;
    }
    // Declared even when KELVANE_WIRE_PEER is not defined, because the end of main stops it in
    // both cases.
    QProcess wirePeer;
#ifdef KELVANE_WIRE_PEER
    {
        Peer peer{QStringLiteral("peer that only reads or writes"), 0, {}, false};
        if (!startPeer(&wirePeer, QStringLiteral(KELVANE_WIRE_PEER), {QString::number(sizeMiB), work.path()},
                       &peer.port, &peer.caPath)) {
            std::fprintf(stderr, "the wire peer did not start\n");
            return 1;
        }
        peers << peer;
    }
#endif

    const AccountModel account{QStringLiteral("a"), QStringLiteral("bench"), kKeyId, kSecret, {}};
    const BucketConfig bucket{QStringLiteral("b"),
                              QStringLiteral("a"),
                              QStringLiteral("bench"),
                              kBucket,
                              kEndpoint,
                              QStringLiteral("cn-hangzhou"),
                              {}};
    const QString host = kBucket + QLatin1Char('.') + kEndpoint;

    // The digests a run's scan has already computed; a run's upload sends
    // them and reads the file once.
    const QByteArray wholeMd5 = md5OfRange(source, 0, size);
    QList<QByteArray> partMd5;
    // The number of digests is the number of parts for everything below: the part files for curl
    // and the part loop of our own upload both count by it.
    for (qint64 offset = 0; offset < size; offset += partSize)
        partMd5 << md5OfRange(source, offset, std::min(partSize, size - offset));
    // curl sends each part from a file of its own.
    QStringList partFiles;
    {
        QFile whole(source);
        whole.open(QIODevice::ReadOnly);
        for (int i = 0; i < partMd5.size(); ++i) {
            partFiles << work.filePath(QStringLiteral("part-%1.bin").arg(i + 1));
            QFile part(partFiles.last());
            part.open(QIODevice::WriteOnly);
            // Reads follow one another from the start of the source, so file i holds exactly the
            // bytes whose digest is partMd5[i], including a shorter last one.
            part.write(whole.read(partSize));
        }
    }

    double loads[3] = {0, 0, 0};
    getloadavg(loads, 3);
    std::printf("file: %lld MiB, loopback HTTPS, %d cores, load average %.1f %.1f %.1f, best of %d\n",
                sizeMiB, int(sysconf(_SC_NPROCESSORS_ONLN)), loads[0], loads[1], loads[2], rounds);
    const TransferTuning defaults = TransferTuning::defaults();
    QElapsedTimer t;
    // Times one run and keeps it if it beats the earlier ones; a run that returns false leaves the
    // figures alone. The first sync clears data left by earlier steps so that this run does not
    // pay for it, and the second, inside the clock, charges the run for its own writes.
    const auto timed = [&](Figures *figures, int who, const std::function<bool()> &run) {
        ::sync();
        const double cpu = cpuSeconds(who);
        t.restart();
        if (!run())
            return false;
        ::sync();
        // getrusage gives running totals, hence the difference. With RUSAGE_CHILDREN the peers'
        // CPU stays out of curl's figure, as they are still running and have not been reaped.
        figures->take(t.nsecsElapsed() / 1e9, cpuSeconds(who) - cpu);
        return true;
    };
    // CPU is scaled to one GiB: 3 s for 512 MiB is divided by 0.5 and shows as 6 s.
    const double gib = double(sizeMiB) / 1024;
    // Both sides move the same size, so the throughput ratio is curl's time over ours: 4 s against
    // curl's 3 s gives 0.75, and higher is better. The CPU ratio is ours over curl's, where lower
    // is better.
    const auto line = [&](const char *what, const Figures &ours, const Figures &curl) {
        std::printf("  %-44s ours %5.0f MiB/s, curl %5.0f MiB/s, ratio %.2f; CPU per GiB ours %.2f s, "
                    "curl %.2f s, ratio %.2f\n",
                    what, sizeMiB / ours.seconds, sizeMiB / curl.seconds, curl.seconds / ours.seconds,
                    ours.cpu / gib, curl.cpu / gib, ours.cpu / curl.cpu);
    };
    bool complete = true;

    for (const Peer &peer : std::as_const(peers)) {
        const auto ca = QSslCertificate::fromPath(peer.caPath);
        // The service is given the network's address and the multipart object the service's, so
        // this order also makes them go away in the right sequence.
        TlsLoopback network(peer.port, ca);
        OssService oss(account, bucket, &network);
        OssMultipart multipart(&oss);
        const QString url = QStringLiteral("https://%1:%2/").arg(host).arg(peer.port);
        // Builds curl's arguments with headers signed by our own service, so both sides send
        // equivalent requests. The key and query passed here must be the ones in the URL, or the
        // signature won't fit. An HTTP error makes curl fail through -f, --resolve leads the
        // bucket host to loopback, and the empty Expect header stops curl from waiting for a "100
        // Continue" before it sends the body.
        const auto curlArgs = [&](const QString &verb, const QString &key, const OssQuery &query = {}) {
            QStringList args{
                QStringLiteral("-sS"),       QStringLiteral("-f"),
                QStringLiteral("-o"),        QStringLiteral("/dev/null"),
                QStringLiteral("--cacert"),  peer.caPath,
                QStringLiteral("--resolve"), QStringLiteral("%1:%2:127.0.0.1").arg(host).arg(peer.port),
                QStringLiteral("-H"),        QStringLiteral("Expect:")};
            const QString type =
                verb == QLatin1String("PUT") ? QStringLiteral("application/octet-stream") : QString();
            for (const auto &[name, value] : oss._buildHeaders(verb, key, {}, type, query))
                args << QStringLiteral("-H") << QString::fromUtf8(name + ": " + value);
            return args;
        };
        std::printf("%s:\n", qPrintable(peer.name));

        Figures curlPut, oursDirect, oursManager;
        for (int round = 0; round < rounds; ++round) {
            if (!timed(&curlPut, RUSAGE_CHILDREN, [&] {
                    return runCurl(curlArgs(QStringLiteral("PUT"), QStringLiteral("curl.bin"))
                                   << QStringLiteral("-T") << source << url + QStringLiteral("curl.bin"));
                }))
                return 1;
            for (const bool direct : {true, false}) {
                TransferTuning tuning = defaults;
                // 0 puts an upload of any size on a connection of its own, and -1 sends it through
                // the access manager.
                tuning.directUploadFrom = direct ? 0 : -1;
                TransferTuning::setDefaults(tuning);
                timed(direct ? &oursDirect : &oursManager, RUSAGE_SELF, [&] {
                    // uploadFile takes the digest as hex text, while uploadPart further down is
                    // handed the raw bytes.
                    waitForTask(oss.uploadFile(source, QStringLiteral("ours.bin"),
                                               QString::fromLatin1(wholeMd5.toHex())));
                    return true;
                });
            }
            // Put back so that the part uploads and downloads below run with the normal tuning.
            TransferTuning::setDefaults(defaults);
        }
        line("single PUT, on a connection of its own:", oursDirect, curlPut);
        line("single PUT, through the access manager:", oursManager, curlPut);

        // Parts one after the other on both sides; beginning and ending the
        // upload are not timed.
        Figures curlParts, oursParts;
        for (int round = 0; round < rounds; ++round) {
            const QString curlUpload = waitForTask(multipart.initiate(
                QStringLiteral("parts-curl.bin"), QStringLiteral("application/octet-stream")));
            if (!timed(&curlParts, RUSAGE_CHILDREN, [&] {
                    QStringList args;
                    for (int i = 0; i < partFiles.size(); ++i) {
                        // Part numbers start at 1. The same number and upload id go into the
                        // signed query here and into the URL below, and the two have to agree.
                        const OssQuery query{{QStringLiteral("partNumber"), QString::number(i + 1)},
                                             {QStringLiteral("uploadId"), curlUpload}};
                        // --next starts a fresh set of options, so each part has its own headers
                        // and file while one curl process sends them all and can reuse its
                        // connection.
                        if (i > 0)
                            args << QStringLiteral("--next");
                        args << curlArgs(QStringLiteral("PUT"), QStringLiteral("parts-curl.bin"), query)
                             << QStringLiteral("-T") << partFiles.at(i)
                             << url + QStringLiteral("parts-curl.bin?partNumber=%1&uploadId=%2")
                                          .arg(i + 1)
                                          .arg(curlUpload);
                    }
                    return runCurl(args);
                }))
                return 1;
            // The parts are dropped and never joined into an object, so rounds don't pile up data
            // on the peer.
            waitForTask(multipart.abort(QStringLiteral("parts-curl.bin"), curlUpload));
            const QString oursUpload = waitForTask(multipart.initiate(
                QStringLiteral("parts-ours.bin"), QStringLiteral("application/octet-stream")));
            timed(&oursParts, RUSAGE_SELF, [&] {
                for (int i = 0; i < partMd5.size(); ++i) {
                    // partSize is 64-bit, which makes the product so too; the part at index 256
                    // already starts at 2 GiB, beyond an int.
                    const qint64 offset = i * partSize;
                    // Each part opens the source through a handle of its own, without QFile's
                    // buffer and the extra copy it would bring.
                    const OssMultipart::FileOpener open = [&](QString *) {
                        auto file = std::make_unique<QFile>(source);
                        file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
                        return file;
                    };
                    waitForTask(multipart.uploadPart(QStringLiteral("parts-ours.bin"), oursUpload, i + 1,
                                                     source, open, offset, std::min(partSize, size - offset),
                                                     partMd5.at(i)));
                }
                return true;
            });
            waitForTask(multipart.abort(QStringLiteral("parts-ours.bin"), oursUpload));
        }
        line("upload in 8 MiB parts, one after the other:", oursParts, curlParts);

        // Downloads: each side's file on disk before its clock stops (ours
        // syncs its partial file before it takes the target's place).
        const QString key = peer.stores ? QStringLiteral("ours.bin") : QStringLiteral("any.bin");
        const QString curlFile = work.filePath(QStringLiteral("curl-down.bin"));
        const QString oursFile = work.filePath(QStringLiteral("ours-down.bin"));
        const auto oursDownload = [&](Figures *figures) {
            // Without this, a full-sized file from an earlier round could hide a download that
            // produced nothing.
            QFile::remove(oursFile);
            timed(figures, RUSAGE_SELF, [&] {
                waitForTask(oss.downloadFile(key, oursFile));
                return true;
            });
            // One wrong size keeps this false to the end, whatever later downloads do.
            complete = complete && QFileInfo(oursFile).size() == size;
        };
        // Five buffers times four blocks make 20 settings, each downloaded once per round: 60
        // downloads at the default 3 rounds.
        if (sweep && peer.stores) {
            std::printf("  download by read buffer and write block (0: each piece as it arrives):\n");
            for (const qint64 buffer :
                 {qint64(64) << 10, qint64(256) << 10, qint64(1) << 20, qint64(4) << 20, qint64(16) << 20}) {
                for (const qint64 block : {qint64(0), qint64(256) << 10, qint64(1) << 20, qint64(4) << 20}) {
                    // Starts from the defaults each time, so only these two values differ between
                    // settings.
                    TransferTuning tuning = defaults;
                    tuning.readBuffer = buffer;
                    tuning.writeBlock = block;
                    TransferTuning::setDefaults(tuning);
                    Figures figures;
                    for (int round = 0; round < rounds; ++round)
                        oursDownload(&figures);
                    std::printf("    buffer %5lld KiB, block %5lld KiB: %5.0f MiB/s, CPU per GiB %.2f s\n",
                                buffer >> 10, block >> 10, sizeMiB / figures.seconds, figures.cpu / gib);
                }
            }
            TransferTuning::setDefaults(defaults);
        }
        Figures curlDown, oursDown;
        for (int round = 0; round < rounds; ++round) {
            QFile::remove(curlFile);
            if (!timed(&curlDown, RUSAGE_CHILDREN, [&] {
                    QStringList args = curlArgs(QStringLiteral("GET"), key);
                    // The list sends the body to /dev/null; for the download that argument is
                    // swapped for a real file.
                    args[args.indexOf(QStringLiteral("/dev/null"))] = curlFile;
                    // The file is synced within the timed run, and a failed sync counts as a
                    // failed run.
                    return runCurl(args << url + key) && syncFile(curlFile);
                }))
                return 1;
            oursDownload(&oursDown);
        }
        line("download, checked (ours) and on disk:", oursDown, curlDown);
    }
    std::printf("aims: upload >= 0.90 of curl at CPU <= 1.5x; download >= 0.90 at CPU <= 2.5x\n");
    // The peak covers the whole life of the process, including the 16 MiB block used to write the
    // source and any sweep.
    std::printf("peak memory of this process: %.1f MiB (aim < 64 MiB)\n", peakRssKiB() / 1024.0);
    std::printf("downloaded files complete: %s\n", complete ? "yes" : "NO");
    server.terminate();
    server.waitForFinished(10000);
    wirePeer.kill();
    wirePeer.waitForFinished(10000);
    return complete ? 0 : 1;
}
