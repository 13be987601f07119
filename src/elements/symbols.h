#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The program's symbols: the Material Icons font in its filled and outlined
// styles, built into the resources, and the one table from a symbol's name
// ("sync", "dark_mode") to its code point. Views name symbols; only this
// class knows code points.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString filledFamily READ filledFamily CONSTANT)
    Q_PROPERTY(QString outlinedFamily READ outlinedFamily CONSTANT)

public:
    explicit Symbols(QObject *parent = nullptr);

    // Registers both fonts with the application once; later calls do nothing.
    // Returns false when a font could not be loaded.
    static bool loadFonts();

    QString filledFamily() const;
    QString outlinedFamily() const;

    // The text that draws the named symbol in either family; empty for an
    // unknown name (and a warning, so that a misspelt name is found).
    Q_INVOKABLE QString glyph(const QString &name) const;
    static bool contains(const QString &name);

private:
    static const QHash<QString, char32_t> &table();
};
