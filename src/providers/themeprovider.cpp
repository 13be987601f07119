/*
 * Keeps the light or dark choice in memory and translates it to and from its stored text. init()
 * and setThemeMode() both set m_mode before emitting changed(), so observers that read it then get
 * the new mode.
 */
#include "themeprovider.h"

#include "services/storage/storageservice.h"
#include "utils/error.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "kelvane.theme")

ThemeProvider::ThemeProvider(StorageService *storage, ThemeMode mode, QObject *parent)
    : QObject(parent), m_storage(storage), m_mode(mode)
{
}

ThemeProvider::ThemeMode ThemeProvider::modeFromStored(const QString &text)
{
    // Exact text only: "Light" or "system" are not choices this program makes.
    return text == QLatin1String("light") ? ThemeMode::Light : ThemeMode::Dark;
}

QString ThemeProvider::storedText(ThemeMode mode)
{
    return mode == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark");
}

QCoro::Task<> ThemeProvider::init()
{
    // If the read throws, the mode given to the constructor stays and changed() is not emitted.
    m_mode = modeFromStored(co_await m_storage->getThemeMode());
    Q_EMIT changed();
}

QCoro::Task<> ThemeProvider::setThemeMode(ThemeMode mode)
{
    m_mode = mode;
    co_await m_storage->saveThemeMode(storedText(mode));
    Q_EMIT changed();
}

QCoro::Task<> ThemeProvider::toggle()
{
    co_await setThemeMode(m_mode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark);
}

void ThemeProvider::requestToggle()
{
    _toggleReported();
}

QCoro::Task<> ThemeProvider::_toggleReported()
{
    try {
        // Caught here because requestToggle() drops the returned task, and an exception left in it
        // would go unnoticed.
        co_await toggle();
    } catch (const std::exception &e) {
        qCWarning(lcTheme) << "Could not store the theme mode:" << errorText(e);
    }
}
