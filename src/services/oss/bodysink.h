#pragma once

#include "bodydigests.h"
#include "services/files/downloadtarget.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class LocalFolder;
class QIODevice;

// What an answer said of the body it carried.
struct ReceivedBody
{
    QString etag;                 // lower case, no quotes; empty when not given
    QString objectType;           // "Normal", "Multipart", "Appendable"; empty when not given
    std::optional<quint64> crc64; // x-oss-hash-crc64ecma: of the whole object
};

// What the listing said of the version a download fetches: the last of the
// checks on its body, for an answer that carries no digest of its own.
struct ListedVersion
{
    QString etag; // lower case, no quotes
    QString type; // "Normal", "Multipart", "Appendable"; empty when not given
    qint64 size = -1;
};

// Where a try of a download continues bytes kept from before: the first
// byte it asks for, and the object version those bytes are of.
struct ResumePoint
{
    qint64 offset = 0;
    QString etag; // as listed
};

// Where the content of one try of a download goes. A request that is tried
// again starts over with a sink of its own, so a try cut short leaves
// nothing behind once its sink is gone (unless the sink keeps its bytes
// for a later try to continue: see resumePoint).
class BodySink
{
public:
    virtual ~BodySink() = default;
    // Before the request is sent, off the calling thread where it blocks on
    // the disk. An error's text fails the try.
    virtual QCoro::Task<QString> prepare() { co_return QString(); }
    // Nothing: the body is asked for whole. Otherwise the request asks for
    // the object from offset on, on condition that it is still of etag.
    virtual std::optional<ResumePoint> resumePoint() const { return std::nullopt; }
    // The answer carries the whole object after all (it ignored the range,
    // or the object changed): what was kept goes.
    virtual void startOver() {}
    // The size the listing gave the whole object, or -1: where the answer
    // announces no length of its own, its body ends there at the latest.
    virtual qint64 listedSize() const { return -1; }
    // Each piece as it arrives; an error's text stops the request. Called
    // from the reply's own signals: it must not throw.
    virtual QString write(const QByteArray &piece) = 0;
    // After the last piece, before finish(): what write() still holds goes
    // where it belongs. An error's text fails the try as write()'s does.
    virtual QString endOfBody() { return {}; }
    // After the last piece of a whole body. Throws when the body cannot be
    // put where it belongs, or is not what the answer said it is; that
    // failure is never tried again.
    virtual void finish(const ReceivedBody &received) = 0;
};

// What a download left in place: the MD5 of the body it wrote, whatever the
// object's ETag is made of, the identity of the file it became, and the
// object's CRC-64 as the answer gave it. A body no digest could check (only
// its size matched the listing's) is not verified: it may be in place, but
// nothing may take it for the object's content.
struct LandedFile
{
    QString md5;
    FileIdentity identity;
    std::optional<quint64> crc64;
    bool verified = false;
};

// One try of a download into a DownloadTarget: a partial file of its own
// that takes the target's place in finish(), judged again at that moment,
// and goes with the sink when the try did not come to that. The body is
// checked first, by the first of these there is: the answer's CRC-64, the
// answer's ETag where it is the content's MD5, the listed ETag where that
// is one. A body that none of them can check (an object in parts whose
// answer has no CRC-64) lands only when its size is the listed size, and is
// not verified.
class DownloadTargetSink : public BodySink
{
public:
    // Judges the target and makes the partial file; throws, as
    // DownloadTarget::open() does, when the download may not go ahead.
    // landed, when given, learns what the try that finished left in place.
    // continuable, when given, is the object (key, ETag) whose partial file
    // a later try or run may continue.
    DownloadTargetSink(std::shared_ptr<const LocalFolder> root, const QString &relativePath,
                       const TargetExpectation &expected, const PartialRecord &record,
                       LandedFile *landed = nullptr,
                       const std::optional<std::pair<QString, QString>> &continuable = std::nullopt,
                       const std::optional<ListedVersion> &listed = std::nullopt);

    static QString mismatchText() { return QStringLiteral("内容校验失败"); }

    QCoro::Task<QString> prepare() override;
    std::optional<ResumePoint> resumePoint() const override;
    void startOver() override;
    qint64 listedSize() const override { return m_listed ? m_listed->size : -1; }
    QString write(const QByteArray &piece) override;
    QString endOfBody() override;
    void finish(const ReceivedBody &received) override;

private:
    QString writeOut(const QByteArray &bytes);

    DownloadTarget m_target;
    QIODevice *m_body;
    BodyDigests m_digests;
    // Pieces smaller than a write block, gathered until they make one.
    QByteArray m_pending;
    qint64 m_writeBlock;
    LandedFile *m_landed;
    QString m_etag; // of the version being continued
    std::optional<ListedVersion> m_listed;
    qint64 m_bytes = 0; // of the whole body so far, kept bytes included
};

// A body read only for its MD5, kept nowhere. It is checked as a download
// is; verified, when given, learns whether any digest could check it.
class DigestSink : public BodySink
{
public:
    explicit DigestSink(QString *md5, bool *verified = nullptr,
                        const std::optional<ListedVersion> &listed = std::nullopt)
        : m_md5(md5), m_verified(verified), m_listed(listed)
    {
    }
    qint64 listedSize() const override { return m_listed ? m_listed->size : -1; }
    QString write(const QByteArray &piece) override;
    void finish(const ReceivedBody &received) override;

private:
    BodyDigests m_digests;
    qint64 m_bytes = 0;
    QString *m_md5;
    bool *m_verified;
    std::optional<ListedVersion> m_listed;
};

// An ETag that is the MD5 of the object's content: what one PutObject
// gives (32 hexadecimal digits). An appended object's ETag may look the
// same and is not one.
bool isContentMd5Etag(const QString &etag, const QString &objectType);
