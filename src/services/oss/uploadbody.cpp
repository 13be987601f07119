/*
 * Serves a file, or a range of one, as a read-only device that keeps one block of up to 1 MiB in
 * memory. open() fixes the size; readData() copies from the current block and calls fillBlock()
 * when the wanted position lies outside it. Positions count from the body's first byte,
 * m_blockStart included, and m_offset is added when the file itself is addressed. close() also
 * closes a file the device owns, while a borrowed one stays open.
 */
#include "services/oss/uploadbody.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr qint64 kBlockSize = 1 << 20;
}

UploadBody::UploadBody(const QString &path, QObject *parent)
    : QIODevice(parent), m_ownFile(std::make_unique<QFile>(path)), m_file(m_ownFile.get())
{
}

UploadBody::UploadBody(std::unique_ptr<QFile> openFile, QObject *parent)
    : QIODevice(parent), m_ownFile(std::move(openFile)), m_file(m_ownFile.get())
{
}

UploadBody::UploadBody(std::unique_ptr<QFile> openFile, qint64 offset, qint64 length, QObject *parent)
    : QIODevice(parent), m_ownFile(std::move(openFile)), m_file(m_ownFile.get()), m_offset(offset),
      m_length(length)
{
}

UploadBody::UploadBody(QFile *borrowedFile, QObject *parent) : QIODevice(parent), m_file(borrowedFile) {}

bool UploadBody::open(OpenMode mode)
{
    if ((mode & ~QIODevice::Unbuffered) != QIODevice::ReadOnly) {
        setErrorString(QStringLiteral("An upload body can only be read"));
        return false;
    }
    if (!m_file->isOpen() && !m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(m_file->errorString());
        return false;
    }
    if (m_length < 0) {
        m_size = m_file->size();
    } else if (m_file->size() < m_offset + m_length) {
        setErrorString(QStringLiteral("The file became shorter while it was being sent"));
        return false;
    } else {
        m_size = m_length;
    }
    m_block.clear();
    m_blockStart = 0;
    // Our own blocks are the buffer; QIODevice's would copy every byte again.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void UploadBody::close()
{
    QIODevice::close();
    if (m_ownFile)
        m_file->close();
    m_block = QByteArray();
}

bool UploadBody::fillBlock(qint64 position)
{
    const qint64 wanted = std::min(kBlockSize, m_size - position);
    // For a part that starts 8 MiB into the file, position 1 MiB means file offset 9 MiB. The seek
    // is skipped when the last read already stopped there.
    if (m_file->pos() != m_offset + position && !m_file->seek(m_offset + position)) {
        setErrorString(m_file->errorString());
        m_readFailed = true;
        return false;
    }
    if (m_block.size() < wanted)
        m_block.resize(wanted);
    qint64 filled = 0;
    while (filled < wanted) {
        const qint64 got = m_file->read(m_block.data() + filled, wanted - filled);
        if (got < 0) {
            setErrorString(m_file->errorString());
            m_readFailed = true;
            return false;
        }
        if (got == 0) {
            setErrorString(QStringLiteral("The file became shorter while it was being sent"));
            m_readFailed = true;
            return false;
        }
        filled += got;
    }
    // The last block may be shorter than the one before: of a 2.5 MiB body the third is 0.5 MiB,
    // and old bytes behind it must not count as body.
    m_block.truncate(wanted);
    m_blockStart = position;
    return true;
}

qint64 UploadBody::readData(char *data, qint64 maxSize)
{
    qint64 copied = 0;
    while (copied < maxSize) {
        const qint64 position = pos() + copied;
        if (position >= m_size)
            break;
        if (position < m_blockStart || position >= m_blockStart + m_block.size()) {
            // After a failed refill, bytes already copied are still returned; -1 comes when
            // nothing was copied.
            if (!fillBlock(position))
                return copied > 0 ? copied : -1;
        }
        const qint64 offset = position - m_blockStart;
        const qint64 count = std::min(maxSize - copied, qint64(m_block.size()) - offset);
        std::memcpy(data + copied, m_block.constData() + offset, size_t(count));
        copied += count;
    }
    return copied;
}
