#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

class StorageService;

// Holds which of the two looks the program shows, light or dark. It reads the
// stored choice once at start and stores every change; the system's own light
// or dark setting is never followed.
class ThemeProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)

public:
    enum class ThemeMode { Light, Dark };
    Q_ENUM(ThemeMode)

    // The storage is not owned and must be opened before init().
    explicit ThemeProvider(StorageService *storage, ThemeMode mode = ThemeMode::Dark,
                           QObject *parent = nullptr);

    ThemeMode themeMode() const { return m_mode; }
    bool isDark() const { return m_mode == ThemeMode::Dark; }

    // Reads the stored mode: "light" is light, anything else (or nothing) dark.
    QCoro::Task<> init();
    // The mode changes in memory at once; observers hear of it only once the
    // store has completed. A storage error reaches the caller, unannounced.
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> toggle();

    // For views: starts toggle() and reports a failure in the log, since the
    // switch that calls it has no one to tell.
    Q_INVOKABLE void requestToggle();

    static ThemeMode modeFromStored(const QString &text);
    static QString storedText(ThemeMode mode);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _toggleReported();

    StorageService *m_storage;
    ThemeMode m_mode;
};
