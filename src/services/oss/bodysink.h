#pragma once

#include "services/files/downloadtarget.h"
#include "services/files/md5digest.h"

#include <QByteArray>
#include <QString>
#include <memory>

class LocalFolder;
class QIODevice;

// Where the content of one try of a download goes. A request that is tried
// again starts over with a sink of its own, so a try cut short leaves
// nothing behind once its sink is gone.
class BodySink
{
public:
    virtual ~BodySink() = default;
    // Each piece as it arrives; an error's text stops the request. Called
    // from the reply's own signals: it must not throw.
    virtual QString write(const QByteArray &piece) = 0;
    // After the last piece of a whole body. Throws when the body cannot be
    // put where it belongs; that failure is never tried again.
    virtual void finish() = 0;
};

// What a download left in place: the MD5 of the body it wrote, whatever the
// object's ETag is made of, and the identity of the file it became.
struct LandedFile
{
    QString md5;
    FileIdentity identity;
};

// One try of a download into a DownloadTarget: a partial file of its own
// that takes the target's place in finish(), judged again at that moment,
// and goes with the sink when the try did not come to that.
class DownloadTargetSink : public BodySink
{
public:
    // Judges the target and makes the partial file; throws, as
    // DownloadTarget::open() does, when the download may not go ahead.
    // landed, when given, learns what the try that finished left in place.
    DownloadTargetSink(std::shared_ptr<const LocalFolder> root, const QString &relativePath,
                       const TargetExpectation &expected, const PartialRecord &record,
                       LandedFile *landed = nullptr);

    QString write(const QByteArray &piece) override;
    void finish() override;

private:
    DownloadTarget m_target;
    QIODevice *m_body;
    Md5Digest m_digest;
    LandedFile *m_landed;
};

// A body read only for its MD5, kept nowhere.
class DigestSink : public BodySink
{
public:
    explicit DigestSink(QString *md5) : m_md5(md5) {}
    QString write(const QByteArray &piece) override;
    void finish() override;

private:
    Md5Digest m_digest;
    QString *m_md5;
};
