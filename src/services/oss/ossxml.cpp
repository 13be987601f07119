#include "ossxml.h"

#include <QRegularExpression>

namespace OssXml {

QString unescape(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (name == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16)
                                                                   : name.mid(1).toUInt(&ok, 10);
            if (ok && code <= 0x10FFFF) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            } else {
                out += m.captured(0);
            }
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The service's few object types as one text each: a listing of many
// thousand objects then holds no copy of its own of "Normal" for each.
QString sharedType(const QString &type)
{
    static const QString kTypes[] = {QStringLiteral("Normal"), QStringLiteral("Multipart"),
                                     QStringLiteral("Appendable")};
    for (const QString &known : kTypes) {
        if (type == known)
            return known;
    }
    return type;
}

OssListPage parseListPage(const QString &body)
{
    static const QRegularExpression truncatedRe(QStringLiteral("<IsTruncated>(.*?)</IsTruncated>"));
    static const QRegularExpression nextMarkerRe(QStringLiteral("<NextMarker>(.*?)</NextMarker>"));
    static const QRegularExpression contentsRe(QStringLiteral("<Contents>(.*?)</Contents>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keyRe(QStringLiteral("<Key>(.*?)</Key>"));
    static const QRegularExpression etagRe(QStringLiteral("<ETag>(.*?)</ETag>"));
    static const QRegularExpression lastModifiedRe(QStringLiteral("<LastModified>(.*?)</LastModified>"));
    static const QRegularExpression sizeRe(QStringLiteral("<Size>(.*?)</Size>"));
    static const QRegularExpression typeRe(QStringLiteral("<Type>(.*?)</Type>"));

    OssListPage page;
    const auto truncated = truncatedRe.match(body);
    page.isTruncated =
        truncated.hasMatch() && unescape(truncated.captured(1)).toLower() == QLatin1String("true");
    const auto next = nextMarkerRe.match(body);
    if (next.hasMatch())
        page.nextMarker = unescape(next.captured(1));

    auto blocks = contentsRe.globalMatch(body);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        const auto key = keyRe.match(block);
        const QString keyText = key.hasMatch() ? unescape(key.captured(1)) : QString();
        if (keyText.isEmpty())
            continue;
        const auto etag = etagRe.match(block);
        QString etagText = etag.hasMatch() ? unescape(etag.captured(1)) : QString();
        etagText.remove(QLatin1Char('"'));
        const auto lastModified = lastModifiedRe.match(block);
        const QDateTime modified = lastModified.hasMatch()
                                       ? QDateTime::fromString(lastModified.captured(1), Qt::ISODateWithMs)
                                       : QDateTime();
        OssObject object{keyText, etagText.toLower(), modified.toUTC()};
        if (const auto size = sizeRe.match(block); size.hasMatch()) {
            bool ok = false;
            const qint64 bytes = size.captured(1).trimmed().toLongLong(&ok);
            if (ok && bytes >= 0)
                object.size = bytes;
        }
        if (const auto type = typeRe.match(block); type.hasMatch())
            object.type = sharedType(unescape(type.captured(1)).trimmed());
        page.objects.append(object);
    }
    return page;
}

bool isWholeListing(const QByteArray &body)
{
    return body.contains("</ListBucketResult>");
}

OssErrorBody parseError(const QByteArray &body)
{
    const auto element = [text = QString::fromUtf8(body)](const QString &name) {
        const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(name));
        const auto m = re.match(text);
        return m.hasMatch() ? unescape(m.captured(1)) : QString();
    };
    OssErrorBody error;
    error.code = element(QStringLiteral("Code"));
    error.message = element(QStringLiteral("Message"));
    error.ec = element(QStringLiteral("EC"));
    error.serverTime = parseIsoTime(element(QStringLiteral("ServerTime")));
    return error;
}

namespace {

QString firstElement(const QString &body, const QString &name)
{
    const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(name),
                                QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(body);
    return m.hasMatch() ? unescape(m.captured(1)).trimmed() : QString();
}

QString bareEtag(QString etag)
{
    etag.remove(QLatin1Char('"'));
    return etag.trimmed().toLower();
}

} // namespace

QString parseUploadId(const QString &body)
{
    return firstElement(body, QStringLiteral("UploadId"));
}

OssPartsPage parseListParts(const QString &body)
{
    static const QRegularExpression partRe(QStringLiteral("<Part>(.*?)</Part>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    OssPartsPage page;
    page.isTruncated = firstElement(body, QStringLiteral("IsTruncated")).toLower() == QLatin1String("true");
    page.nextPartNumberMarker = firstElement(body, QStringLiteral("NextPartNumberMarker")).toInt();
    auto blocks = partRe.globalMatch(body);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        OssPart part;
        bool ok = false;
        part.number = firstElement(block, QStringLiteral("PartNumber")).toInt(&ok);
        if (!ok || part.number < 1)
            continue;
        part.etag = bareEtag(firstElement(block, QStringLiteral("ETag")));
        part.size = firstElement(block, QStringLiteral("Size")).toLongLong();
        const quint64 crc = firstElement(block, QStringLiteral("HashCrc64ecma")).toULongLong(&ok);
        if (ok)
            part.crc64 = crc;
        page.parts.append(part);
    }
    return page;
}

bool isWholeListParts(const QByteArray &body)
{
    return body.contains("</ListPartsResult>");
}

QString parseCompleteEtag(const QString &body)
{
    return bareEtag(firstElement(body, QStringLiteral("ETag")));
}

OssUploadsPage parseListUploads(const QString &body)
{
    static const QRegularExpression uploadRe(QStringLiteral("<Upload>(.*?)</Upload>"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // A key is taken as it is: white space at its ends is part of it.
    static const QRegularExpression keyRe(QStringLiteral("<Key>(.*?)</Key>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    OssUploadsPage page;
    page.isTruncated = firstElement(body, QStringLiteral("IsTruncated")).toLower() == QLatin1String("true");
    page.nextKeyMarker = firstElement(body, QStringLiteral("NextKeyMarker"));
    page.nextUploadIdMarker = firstElement(body, QStringLiteral("NextUploadIdMarker"));
    auto blocks = uploadRe.globalMatch(body);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        OssListedUpload upload;
        if (const auto key = keyRe.match(block); key.hasMatch())
            upload.key = unescape(key.captured(1));
        upload.uploadId = firstElement(block, QStringLiteral("UploadId"));
        upload.initiated = parseIsoTime(firstElement(block, QStringLiteral("Initiated")));
        if (!upload.key.isEmpty() && !upload.uploadId.isEmpty())
            page.uploads.append(upload);
    }
    return page;
}

bool isWholeListUploads(const QByteArray &body)
{
    return body.contains("</ListMultipartUploadsResult>");
}

QDateTime parseIsoTime(const QString &text)
{
    if (text.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    return time.toUTC();
}

} // namespace OssXml
