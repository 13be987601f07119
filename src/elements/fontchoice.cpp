/*
 * Picks the interface font from the installed families: four named ones in order of preference,
 * then the first that supports Simplified Chinese, and failing that the system's general font,
 * whatever it covers.
 */
#include "fontchoice.h"

#include <QFontDatabase>
#include <QStringList>

QString uiFontFamily()
{
    const QStringList installed = QFontDatabase::families();
    for (const char *preferred :
         {"Microsoft YaHei", "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"}) {
        const QString family = QString::fromLatin1(preferred);
        if (installed.contains(family))
            return family;
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return chinese.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                             : chinese.first();
}
