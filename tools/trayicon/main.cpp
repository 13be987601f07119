// make-tray-icon <source.svg> <target.ico>
//
// Renders the SVG at every size Windows asks a tray or task bar icon for and
// writes them into one .ico file. Qt's icon writer stores one image a file,
// so each size is written on its own and the entries are gathered into one
// directory here (the ICO layout: a 6-byte header, one 16-byte entry per
// image, then the images' data).
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64};

struct Entry
{
    QByteArray head; // the 16-byte directory entry, offset still to be set
    QByteArray data;
};

Entry render(QSvgRenderer &svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        qFatal("cannot encode a %dx%d icon: %s", size, size, qPrintable(writer.errorString()));
    const QByteArray single = buffer.data();
    // One image: header (6) + entry (16) + data at the offset the entry gives.
    const quint32 offset = qFromLittleEndian<quint32>(single.constData() + 6 + 12);
    return {single.mid(6, 16), single.mid(offset)};
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-tray-icon <source.svg> <target.ico>\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    QList<Entry> entries;
    for (int size : kSizes)
        entries.append(render(svg, size));

    QByteArray ico(6, '\0');
    qToLittleEndian<quint16>(0, ico.data());     // reserved
    qToLittleEndian<quint16>(1, ico.data() + 2); // type: icon
    qToLittleEndian<quint16>(quint16(entries.size()), ico.data() + 4);
    quint32 offset = quint32(6 + 16 * entries.size());
    for (Entry &e : entries) {
        qToLittleEndian<quint32>(offset, e.head.data() + 12);
        offset += quint32(e.data.size());
        ico += e.head;
    }
    for (const Entry &e : entries)
        ico += e.data;

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("wrote %s: %d images\n", argv[2], int(entries.size()));
    return 0;
}
