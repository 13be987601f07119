#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <memory>

// The body of an upload, read from its file. Qt's HTTP client pulls an upload
// body 16 KiB at a time and asks for its size and its end with every piece; a
// QFile answers each piece with a read and the size with an fstat, which on a
// big file costs more than sending it. This device reads the file in large
// blocks and knows its size from the moment it was opened, so a body is read
// once and in few calls, with at most one block in memory.
//
// A file that ends before that size (it shrank while being sent) fails the
// read instead of sending a short body.
class UploadBody : public QIODevice
{
    Q_OBJECT
public:
    explicit UploadBody(const QString &path, QObject *parent = nullptr);
    // A file already open for reading (through a handle the caller chose),
    // read from its start.
    explicit UploadBody(std::unique_ptr<QFile> openFile, QObject *parent = nullptr);
    // A file already open for reading that the caller keeps open and alive
    // beyond this device, read from its start: a request tried again sends
    // the same file once more.
    explicit UploadBody(QFile *borrowedFile, QObject *parent = nullptr);
    // Only length bytes of an open file from offset on (one part of an
    // upload in parts), the file owned by this device.
    UploadBody(std::unique_ptr<QFile> openFile, qint64 offset, qint64 length, QObject *parent = nullptr);

    // Read-only; anything else is refused.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool atEnd() const override { return pos() >= m_size; }
    // A read of the file failed (it became shorter, or the disk failed);
    // errorString() says why. The network stack only knows that the body
    // ended early.
    bool readFailed() const { return m_readFailed; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool fillBlock(qint64 position);

    std::unique_ptr<QFile> m_ownFile;
    QFile *m_file;
    qint64 m_size = 0;
    qint64 m_offset = 0;  // in the file, of the body's first byte
    qint64 m_length = -1; // of the body; -1: up to the file's end
    QByteArray m_block;
    qint64 m_blockStart = 0; // the file offset of m_block's first byte
    bool m_readFailed = false;
};
