/*
 * Writes the benchmark's files from one generator with a fixed seed, recording paths and byte
 * totals as it goes. Small files come first and big ones after, all drawing on the same random
 * stream, so changing the order or number of draws changes every later byte. A failure returns
 * nothing but leaves the files already written on disk.
 */
#include "benchtree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// xorshift64*: fast, and the same tree on every run.
class Rng
{
public:
    // The state must not be zero, since xorshift would then yield zero for ever; setting the
    // lowest bit rules that out.
    explicit Rng(quint64 seed) : m_state(seed | 1) {}
    quint64 next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    void fill(QByteArray &buffer)
    {
        // Fills whole 8-byte words only, so a buffer's size must be a multiple of 8 or its last
        // bytes stay unset.
        auto *words = reinterpret_cast<quint64 *>(buffer.data());
        for (qsizetype i = 0; i < buffer.size() / qsizetype(sizeof(quint64)); ++i)
            words[i] = next();
    }

private:
    quint64 m_state;
};

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// small/dNN/sM/fNNN.bin, 100 files a folder, ten folders a group, sizes
// spread evenly from 1 KiB to maxSmallKib; big/bigN.bin after them. Names
// are padded so that their order is the walk's order.
std::optional<BenchTree> makeBenchTree(const QString &work, int files, int bigMib, int bigCount,
                                       int maxSmallKib)
{
    BenchTree tree;
    tree.root = work + QStringLiteral("/tree");
    tree.smallRoot = tree.root + QStringLiteral("/small");
    Rng rng(20240601);
    QByteArray buffer(qsizetype(maxSmallKib) * 1024, Qt::Uninitialized);
    // The highest group number sets the width, with two digits at least: 150000 files end in group
    // 149 and need three.
    const int groupDigits = std::max(2, int(QString::number(std::max(0, files - 1) / 1000).size()));
    for (int i = 0; i < files; ++i) {
        // File 12345 becomes d12/s3/f045.bin.
        const QString relative = QStringLiteral("d%1/s%2/f%3.bin")
                                     .arg(i / 1000, groupDigits, 10, QLatin1Char('0'))
                                     .arg((i / 100) % 10)
                                     .arg(i % 100, 3, 10, QLatin1Char('0'));
        const QString path = tree.smallRoot + QLatin1Char('/') + relative;
        // A new folder begins at every hundredth file, so mkpath runs just once for each.
        if (i % 100 == 0 && !QDir().mkpath(QFileInfo(path).absolutePath()))
            return std::nullopt;
        // With maxSmallKib 64 the remainder runs from 0 to 64512, giving 1024 to 65536 bytes,
        // which is exactly the buffer's size at most.
        const qsizetype size = 1024 + qsizetype(rng.next() % ((maxSmallKib - 1) * 1024 + 1));
        rng.fill(buffer);
        if (!writeFile(path, buffer.left(size)))
            return std::nullopt;
        tree.smallFiles.append(relative);
        tree.allFiles.append(path);
        tree.smallBytes += size;
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    if (!QDir().mkpath(tree.root + QStringLiteral("/big")))
        return std::nullopt;
    for (int b = 0; b < bigCount; ++b) {
        const QString path = tree.root + QStringLiteral("/big/big%1.bin").arg(b);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        for (int m = 0; m < bigMib; ++m) {
            rng.fill(chunk);
            if (file.write(chunk) != chunk.size())
                return std::nullopt;
        }
        tree.allFiles.append(path);
        // Widened before the shift, because 2048 MiB would already overflow an int.
        tree.bigBytes += qint64(bigMib) << 20;
    }
    return tree;
}
