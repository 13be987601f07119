#pragma once

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The two colour schemes of the program, read from the table that
// tools/gen-theme-colors.mjs generated from the seed colour, and the font
// family. The Theme singleton mixes the schemes into the colours in effect.
class ThemeData : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap light READ light CONSTANT)
    Q_PROPERTY(QVariantMap dark READ dark CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // False when KELVANE_NO_ANIMATIONS is set, as a screenshot run taken
    // for comparison sets it: every change then shows at once, so a
    // picture never catches one half done.
    Q_PROPERTY(bool animated READ animated CONSTANT)

public:
    explicit ThemeData(QObject *parent = nullptr);

    QVariantMap light() const { return m_light; }
    QVariantMap dark() const { return m_dark; }
    QString fontFamily() const { return m_fontFamily; }
    bool animated() const { return m_animated; }

    // role -> colour of one scheme; throws KelvaneError when the table is
    // missing or a colour does not parse.
    static QVariantMap loadScheme(const QString &path, const QString &brightness);

private:
    QVariantMap m_light;
    QVariantMap m_dark;
    QString m_fontFamily;
    bool m_animated = !qEnvironmentVariableIsSet("KELVANE_NO_ANIMATIONS");
};
