// Compares two folders of pictures taken by tst_qml_screenshots, pixel by
// pixel: names each picture that differs, with how many pixels and the box
// around them, and exits with 1 when any does.
// Usage: kelvane_compare_screenshots <folder> <other folder>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QTextStream>

// Exits with 0 when all is equal, 1 when something differs and 2 on wrong usage. The first loop
// reports names found only in the second folder, the other walks the first folder's names, so no
// name is reported twice.
int main(int argc, char **argv)
{
    QTextStream out(stdout);
    if (argc != 3) {
        out << "usage: kelvane_compare_screenshots <folder> <other folder>\n";
        return 2;
    }
    const QDir first(QString::fromLocal8Bit(argv[1]));
    const QDir second(QString::fromLocal8Bit(argv[2]));
    const QStringList names = first.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    int differing = 0;
    for (const QString &name : second.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        if (!names.contains(name)) {
            out << name << ": only in " << second.path() << "\n";
            ++differing;
        }
    }
    for (const QString &name : names) {
        // In this format a pixel is exactly one QRgb, which the casts of the scan lines below
        // depend on.
        const QImage a = QImage(first.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(second.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        // A file that is not there loads as a null image. Equal sizes must be settled here, since
        // the loops below index both images by the bounds of the first.
        if (b.isNull() || a.size() != b.size()) {
            out << name << (b.isNull() ? ": only in " + first.path() : QStringLiteral(": sizes differ"))
                << "\n";
            ++differing;
            continue;
        }
        qint64 count = 0;
        QRect box;
        for (int y = 0; y < a.height(); ++y) {
            const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                if (p[x] != q[x]) {
                    ++count;
                    // Uniting with an empty rectangle gives the other one, so the first difference
                    // starts the box. Differences at (2,3) and (5,4) give 4x2 at 2,3.
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        if (count > 0) {
            out << name << ": " << count << " pixels differ within " << box.width() << "x" << box.height()
                << " at " << box.x() << "," << box.y() << "\n";
            ++differing;
        }
    }
    out << names.size() << " pictures, " << differing << " differ\n";
    return differing > 0 ? 1 : 0;
}
