/*
 * Redirects the process to a private home folder for the life of an object and puts the old
 * environment back afterwards. The constructor saves the variables, settles which folder to use
 * and derives HOME and the XDG paths from it; the destructor writes the saved values back. Where
 * QStandardPaths does not read these variables, a second branch uses test mode and a random
 * application name instead. This state belongs to the whole process, so the object has to exist
 * before tested code looks up a folder.
 */
#include "testhome.h"

#include "services/storage/preferencestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtGlobal>

namespace {

// Whether the user's folders follow HOME and the XDG variables.
constexpr bool foldersFollowTheEnvironment()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

const QStandardPaths::StandardLocation kOwnLocations[] = {
    QStandardPaths::AppConfigLocation, QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation};

} // namespace

TestHome::TestHome()
    : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldData(qgetenv("XDG_DATA_HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME")),
      m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")), m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    m_fixed = qEnvironmentVariable("KELVANE_TEST_HOME");
    if (!m_fixed.isEmpty()) {
        // Emptied before mkpath, so files left by an earlier run cannot show up in this one.
        QDir(m_fixed).removeRecursively();
        QDir().mkpath(m_fixed);
    }
    const QByteArray home = path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    // Private to the user, as a session's runtime folder is.
    QDir().mkpath(runtimePath());
    QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimePath().toUtf8());
    if (!foldersFollowTheEnvironment()) {
        QStandardPaths::setTestModeEnabled(true);
        m_oldApplicationName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(m_oldApplicationName + QStringLiteral("-") +
                                             QString::number(QRandomGenerator::global()->generate64(), 36));
    }
}

TestHome::~TestHome()
{
    if (!foldersFollowTheEnvironment()) {
        // The paths depend on the random application name, so they are looked up and removed
        // before the old name returns; the other order would delete the folders of the ordinary
        // name.
        for (const QStandardPaths::StandardLocation location : kOwnLocations)
            QDir(QStandardPaths::writableLocation(location)).removeRecursively();
        QCoreApplication::setApplicationName(m_oldApplicationName);
    }
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    // A variable that was not set before is unset again, not left behind empty.
    if (m_hadRuntime)
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

QString TestHome::runtimePath() const
{
    return path() + QStringLiteral("/runtime");
}

QString TestHome::preferencesPath() const
{
    return PreferenceStore::defaultFilePath();
}

QByteArray TestHome::readPreferencesFile() const
{
    QFile f(preferencesPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
