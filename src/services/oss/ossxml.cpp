/*
 * Reads the service's XML answers with regular expressions instead of an XML parser, and holds
 * separate checks for whether an answer can be read that way. The readers report no errors: a
 * missing element leaves a default, and an entry without its key, upload id or part number is left
 * out. So a short or damaged body looks like a valid short page, and the callers have to run the
 * checks themselves. The whole-answer and opening checks work on the raw bytes. For bucket
 * listings a further check walks every tag and keeps to the exact spelling the patterns need.
 */
#include "ossxml.h"

#include <QRegularExpression>

#include <algorithm>

namespace OssXml {

// Works in one pass from left to right and never reads its own output again, so "&amp;lt;" comes
// out as the text "&lt;" and not as "<". An "&" that begins no reference known to the pattern
// stays as it is.
QString unescape(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    out.reserve(text.size());
    // Where the text not yet copied begins: each match first copies what lies between the previous
    // match and itself.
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
            // A number too large for uint clears ok, and one past the last code point fails the
            // second test. Either way the reference stays as written: "&#x110000;" comes out
            // unchanged.
            if (ok && code <= 0x10FFFF) {
                // Going through UCS-4 turns a code above 0xFFFF into the two UTF-16 units it
                // needs; "&#x1F600;" adds two QChars to the result.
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
    // A type not in the table is kept as the service wrote it.
    return type;
}

// The truncation flag and the marker are taken from the whole body, the object fields from one
// <Contents> block at a time, so a field missing in one object is never filled from the next. The
// lazy ".*?" ends each block at its first closing tag.
OssListPage parseListPage(const QString &body)
{
    static const QRegularExpression truncatedRe(QStringLiteral("<IsTruncated>(.*?)</IsTruncated>"));
    // A key (and so a marker) may hold line breaks: read it whole.
    static const QRegularExpression nextMarkerRe(QStringLiteral("<NextMarker>(.*?)</NextMarker>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression contentsRe(QStringLiteral("<Contents>(.*?)</Contents>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keyRe(QStringLiteral("<Key>(.*?)</Key>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression etagRe(QStringLiteral("<ETag>(.*?)</ETag>"));
    static const QRegularExpression lastModifiedRe(QStringLiteral("<LastModified>(.*?)</LastModified>"));
    static const QRegularExpression sizeRe(QStringLiteral("<Size>(.*?)</Size>"));
    static const QRegularExpression typeRe(QStringLiteral("<Type>(.*?)</Type>"));

    OssListPage page;
    const auto truncated = truncatedRe.match(body);
    // Without the element the page counts as the last one.
    page.isTruncated =
        truncated.hasMatch() && unescape(truncated.captured(1)).toLower() == QLatin1String("true");
    // An absent element leaves nextMarker unset, while "<NextMarker></NextMarker>" sets it to an
    // empty string.
    const auto next = nextMarkerRe.match(body);
    if (next.hasMatch())
        page.nextMarker = unescape(next.captured(1));

    auto blocks = contentsRe.globalMatch(body);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        const auto key = keyRe.match(block);
        // The key is not trimmed: spaces at its ends belong to the object's name.
        const QString keyText = key.hasMatch() ? unescape(key.captured(1)) : QString();
        if (keyText.isEmpty())
            continue;
        const auto etag = etagRe.match(block);
        QString etagText = etag.hasMatch() ? unescape(etag.captured(1)) : QString();
        // Quotes can come as plain characters or as "&quot;", so they are removed only after
        // unescaping: "&quot;5B3C&quot;" ends up as 5b3c.
        etagText.remove(QLatin1Char('"'));
        const auto lastModified = lastModifiedRe.match(block);
        const QDateTime modified = lastModified.hasMatch()
                                       ? QDateTime::fromString(lastModified.captured(1), Qt::ISODateWithMs)
                                       : QDateTime();
        OssObject object{keyText, etagText.toLower(), modified.toUTC()};
        if (const auto size = sizeRe.match(block); size.hasMatch()) {
            // A size that is no number or is negative leaves the -1 that stands for unknown; a
            // real size of 0 is kept.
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

// Looks only for the closing tag and says nothing of what comes before it; listPageFault judges
// that.
bool isWholeListing(const QByteArray &body)
{
    return body.contains("</ListBucketResult>");
}

namespace {

const QLatin1String kRoot("ListBucketResult");

// Just the four characters XML counts as white space. QChar::isSpace would also take others, such
// as the no-break space, which are text in XML.
bool isXmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

// Where the root element's tag starts: after a byte order mark, white
// space and an XML declaration. -1 when the declaration does not end
// (or the text ends in its first characters).
qsizetype prologEnd(QStringView text)
{
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && isXmlSpace(text[at]))
            ++at;
    };
    if (text.startsWith(QChar(0xFEFF)))
        ++at;
    skipSpace();
    const QStringView declaration = u"<?xml";
    const QStringView rest = text.mid(at);
    // Two to four characters of "<?xml" can only be a declaration cut short, so "<?x" gives -1. A
    // lone "<" may as well begin the root's tag, and its own position is returned.
    if (rest.size() >= 2 && rest.size() < declaration.size() && declaration.startsWith(rest))
        return -1;
    if (rest.startsWith(declaration)) {
        const qsizetype end = text.indexOf(QLatin1String("?>"), at);
        if (end < 0)
            return -1;
        at = end + 2;
    }
    skipSpace();
    return at;
}

// A character reference must stand for a character: not a surrogate, not
// past U+10FFFF, or the key it is in would come back as another one.
QString referenceFault(QStringView reference)
{
    static const QLatin1String kNamed[] = {QLatin1String("amp"), QLatin1String("lt"), QLatin1String("gt"),
                                           QLatin1String("quot"), QLatin1String("apos")};
    for (const QLatin1String &name : kNamed) {
        if (reference == name)
            return {};
    }
    const bool hex = reference.startsWith(QLatin1String("#x"));
    const QStringView digits = reference.mid(hex ? 2 : 1);
    // The digits are checked one by one because toUInt is more lenient: it would take the sign in
    // "&#+65;", which the pattern in unescape does not match and would leave as text.
    const bool wellFormed = reference.startsWith(QLatin1Char('#')) && !digits.isEmpty() &&
                            std::all_of(digits.begin(), digits.end(), [hex](QChar c) {
                                return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                       (hex && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                                (c >= QLatin1Char('A') && c <= QLatin1Char('F'))));
                            });
    bool ok = false;
    const uint code = wellFormed ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
    // ok is also false for a malformed reference, which never reaches toUInt, and for a number
    // that overflows uint. "&#xD800;" and "&#x110000;" are both refused here, while "&#10;"
    // passes.
    if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return QStringLiteral("\"&%1;\" stands for no character").arg(reference);
    return {};
}

// The service's element names are plain words; anything else in a tag
// ("<", "&", quotes) makes it one the patterns would read otherwise.
bool isName(QStringView name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
               c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char(':');
    });
}

// Checks the text between two tags. Every "&" in it must begin a reference, and outside the root
// only white space may stand, such as a line break at the end of the body.
QString textFault(QStringView text, bool insideRoot)
{
    for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0;
         at = text.indexOf(QLatin1Char('&'), at + 1)) {
        const qsizetype end = text.indexOf(QLatin1Char(';'), at);
        // The limit leaves at most 31 characters between "&" and ";", so a semicolon far along in
        // the text is not taken for the end of a reference.
        if (end < 0 || end - at > 32)
            return QStringLiteral("an \"&\" begins no reference");
        if (QString fault = referenceFault(text.mid(at + 1, end - at - 1)); !fault.isEmpty())
            return fault;
    }
    if (!insideRoot && !std::all_of(text.begin(), text.end(), isXmlSpace))
        return QStringLiteral("text stands outside the root element");
    return {};
}

} // namespace

bool beginsAsListing(const QByteArray &body)
{
    // The root's tag comes within the first few hundred bytes; a piece of
    // a character cut at the end of them does not matter here.
    const QByteArrayView bom = "\xEF\xBB\xBF";
    // An empty body, or one or two bytes of a byte order mark, may still be the start of a
    // listing.
    if (body.size() < bom.size() && bom.startsWith(body))
        return true;
    const QString start = QString::fromUtf8(body.left(512));
    const qsizetype at = prologEnd(start);
    if (at < 0)
        return true; // cut in the declaration
    const QStringView rest = QStringView(start).mid(at);
    const QStringView tag = u"<ListBucketResult";
    // The shorter text must be the beginning of the longer one. A body cut at "<ListBuck" passes,
    // as does one that ends before the root's tag, while "<html>" fails.
    return rest.size() <= tag.size() ? tag.startsWith(rest) : rest.startsWith(tag);
}

// Walks the body once with a stack of open elements and returns the first fault found. Each turn
// of the loop checks the text up to the next tag, then the tag; the last turn checks the text
// after the final tag and leaves the loop.
QString listPageFault(const QString &body)
{
    qsizetype at = prologEnd(body);
    if (at < 0)
        return QStringLiteral("the XML declaration does not end");
    // The views point into body, so no name is copied and none may outlive it.
    QList<QStringView> open; // the elements around the current point
    bool rootSeen = false;
    for (;;) {
        const qsizetype tag = body.indexOf(QLatin1Char('<'), at);
        if (QString fault =
                textFault(QStringView(body).mid(at, (tag < 0 ? body.size() : tag) - at), !open.isEmpty());
            !fault.isEmpty())
            return fault;
        if (tag < 0)
            break;
        const qsizetype end = body.indexOf(QLatin1Char('>'), tag);
        if (end < 0)
            return QStringLiteral("a tag does not end");
        const QStringView inside = QStringView(body).mid(tag + 1, end - tag - 1);
        // Moved on before the tag is judged, because the branch for closing tags continues the
        // loop from here.
        at = end + 1;
        // No listing holds a comment, a CDATA section, a document type or
        // an instruction; each would hide text from the patterns or change
        // what they find.
        if (inside.startsWith(QLatin1Char('!')) || inside.startsWith(QLatin1Char('?')))
            return QStringLiteral("it holds \"<%1>\"").arg(inside.left(20));
        if (inside.startsWith(QLatin1Char('/'))) {
            // Written exactly: a "</Contents >" would not end the block the
            // patterns read, which would then run on into the next one.
            const QStringView name = inside.mid(1);
            if (!isName(name))
                return QStringLiteral("\"</%1>\" is no closing tag").arg(name.left(20));
            // A closing tag must name the innermost open element: "<Key></Size>" is refused as
            // "</Size> closes <Key>".
            if (open.isEmpty() || open.constLast() != name)
                return open.isEmpty() ? QStringLiteral("</%1> closes nothing").arg(name)
                                      : QStringLiteral("</%1> closes <%2>").arg(name, open.constLast());
            open.removeLast();
            continue;
        }
        // An element such as "<Prefix/>" opens and closes at once. The slash is cut off before the
        // name is read, and the name never goes on the stack.
        const bool empty = inside.endsWith(QLatin1Char('/'));
        const QStringView content = empty ? inside.chopped(1) : inside;
        qsizetype nameEnd = 0;
        while (nameEnd < content.size() && !isXmlSpace(content[nameEnd]))
            ++nameEnd;
        const QStringView name = content.left(nameEnd);
        if (!isName(name))
            return QStringLiteral("\"<%1>\" is no tag").arg(inside.left(20));
        // With nothing open this tag can only be the root, and there may be just one.
        if (open.isEmpty()) {
            if (rootSeen)
                return QStringLiteral("a second element stands after the root");
            if (name != kRoot)
                return QStringLiteral("its root element is <%1>, not <%2>").arg(name, kRoot);
            rootSeen = true;
        } else if (nameEnd != content.size()) {
            // Only the root carries attributes (its namespace); a <Contents
            // x="y"> would not be seen as a block at all.
            return QStringLiteral("<%1> carries attributes").arg(name);
        }
        // The stack holds only the elements around this tag, so a size of 1 means the block stands
        // right inside the root. It cannot be 0 here, since a <Contents> as root was refused
        // above, and constLast therefore has an element to return.
        if (name == QLatin1String("Contents") && open.size() != 1)
            return QStringLiteral("a <Contents> block stands inside <%1>").arg(open.constLast());
        // Only a listing asked for with an encoding-type has one; its keys
        // come percent-encoded, and would each be taken for another key.
        if (name == QLatin1String("EncodingType"))
            return QStringLiteral("its keys are encoded, which was not asked for");
        if (!empty)
            open.append(name);
    }
    // Reached by a body without any tag, an empty one included.
    if (!rootSeen)
        return QStringLiteral("it holds no <%1> element").arg(kRoot);
    // The body ended between two tags with elements still open, as one cut in transit can.
    if (!open.isEmpty())
        return QStringLiteral("<%1> is not closed").arg(open.constLast());
    return {};
}

// Accepts any body: what is not found, in an HTML page from a proxy for instance, leaves its field
// empty and serverTime invalid.
OssErrorBody parseError(const QByteArray &body)
{
    // The body is decoded once and kept in the closure for all the lookups.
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

// The tag is matched exactly, so asking for "UploadId" does not find "<NextUploadIdMarker>". An
// absent element and an empty one both give an empty string. White space is trimmed at the ends,
// so a value where it counts, such as an object key, must not be read through here.
QString firstElement(const QString &body, const QString &name)
{
    const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(name),
                                QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(body);
    return m.hasMatch() ? unescape(m.captured(1)).trimmed() : QString();
}

// Brings ETags to one form so that they compare as plain strings. The quotes go first, which lets
// trimmed reach white space that stood inside them.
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
    // These two are looked up in the whole body, the part fields in their own block. Without a
    // marker element toInt gives 0.
    page.isTruncated = firstElement(body, QStringLiteral("IsTruncated")).toLower() == QLatin1String("true");
    page.nextPartNumberMarker = firstElement(body, QStringLiteral("NextPartNumberMarker")).toInt();
    auto blocks = partRe.globalMatch(body);
    while (blocks.hasNext()) {
        const QString block = blocks.next().captured(1);
        OssPart part;
        bool ok = false;
        part.number = firstElement(block, QStringLiteral("PartNumber")).toInt(&ok);
        // Part numbers start at 1, so an entry with none, or with one that cannot be read, names
        // no part and is left out.
        if (!ok || part.number < 1)
            continue;
        part.etag = bareEtag(firstElement(block, QStringLiteral("ETag")));
        part.size = firstElement(block, QStringLiteral("Size")).toLongLong();
        // Read as unsigned because a CRC uses all 64 bits, and about half of the values would
        // overflow qint64. When it is missing crc64 stays unset, which keeps "not told" apart from
        // a checksum of 0.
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

// Empty when the answer holds no ETag.
QString parseCompleteEtag(const QString &body)
{
    return bareEtag(firstElement(body, QStringLiteral("ETag")));
}

// Pages through uploads with two markers, since one key can have several uploads under way.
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
        // An upload is addressed by key and id together, so an entry lacking either is left out.
        if (!upload.key.isEmpty() && !upload.uploadId.isEmpty())
            page.uploads.append(upload);
    }
    return page;
}

bool isWholeListUploads(const QByteArray &body)
{
    return body.contains("</ListMultipartUploadsResult>");
}

// Gives UTC whatever offset the text carries: "2024-03-05T10:09:10+02:00" becomes 08:09:10 UTC.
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
