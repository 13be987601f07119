#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One listed remote object: its full key and its ETag without quotes, in
// lower case (the content MD5 for an object stored by a single PUT).
struct OssObject
{
    QString key;
    QString etag;
    QDateTime lastModified; // UTC; invalid when the listing did not say
    qint64 size = -1;       // -1 when the listing did not say
    // "Normal", "Multipart", "Appendable"; empty when the listing did not say.
    QString type;
};
// Nothing in it points into itself: lists of many thousand move their
// objects as bytes when they grow.
Q_DECLARE_TYPEINFO(OssObject, Q_RELOCATABLE_TYPE);

// One page of a bucket listing.
struct OssListPage
{
    QList<OssObject> objects;
    bool isTruncated = false;
    std::optional<QString> nextMarker;
};

// What the service's error body says, as far as the client uses it.
struct OssErrorBody
{
    QString code;         // "SignatureDoesNotMatch"
    QString message;      // the service's sentence
    QString ec;           // detail code, "0002-00000040"
    QDateTime serverTime; // the service's clock, when it tells it (RequestTimeTooSkewed)
};

// One part of an upload in parts as the service lists it (or as one
// UploadPart answered): ETag without quotes, in lower case.
struct OssPart
{
    int number = 0;
    QString etag;
    qint64 size = 0;
    std::optional<quint64> crc64;

    friend bool operator==(const OssPart &, const OssPart &) = default;
};

// One page of ListParts.
struct OssPartsPage
{
    QList<OssPart> parts;
    bool isTruncated = false;
    int nextPartNumberMarker = 0;
};

// One upload in parts as ListMultipartUploads names it.
struct OssListedUpload
{
    QString key;
    QString uploadId;
    QDateTime initiated; // UTC; invalid when the answer did not say
};

// One page of ListMultipartUploads.
struct OssUploadsPage
{
    QList<OssListedUpload> uploads;
    bool isTruncated = false;
    QString nextKeyMarker;
    QString nextUploadIdMarker;
};

// Reading the service's XML answers: listing pages and error bodies.
namespace OssXml {

// Unescapes the five predefined XML entities and numeric character references.
QString unescape(const QString &text);

// One listing page, read with the first match of each element; a body that
// holds none of them is an empty last page.
OssListPage parseListPage(const QString &body);

// False when the answer stops before its root element closes: the
// connection broke mid-body and the page must not pass for a whole one.
bool isWholeListing(const QByteArray &body);
// True when the answer, as far as it goes, opens a listing: one that is
// not whole was cut on its way, and the next try may bring all of it.
bool beginsAsListing(const QByteArray &body);

// Why a listing page cannot be read as the service writes one, or empty
// when it can: it must be a single ListBucketResult element (after at most
// an XML declaration) whose tags nest, with each <Contents> a block of its
// own right inside it and every character reference one that stands for
// a character. parseListPage reads what its patterns find; a page it
// could read only in part would pass off a short listing as the whole.
// References to control characters pass here: what a key may hold is the
// key rules' to say.
QString listPageFault(const QString &body);

OssErrorBody parseError(const QByteArray &body);

// The upload id InitiateMultipartUpload answered; empty when there is none.
QString parseUploadId(const QString &body);
OssPartsPage parseListParts(const QString &body);
bool isWholeListParts(const QByteArray &body);
// The ETag CompleteMultipartUpload answered (no quotes, lower case).
QString parseCompleteEtag(const QString &body);
OssUploadsPage parseListUploads(const QString &body);
bool isWholeListUploads(const QByteArray &body);

// The service's time stamps in its bodies, "2024-03-05T08:09:10.000Z";
// invalid when malformed.
QDateTime parseIsoTime(const QString &text);

} // namespace OssXml
