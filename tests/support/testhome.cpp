/*
 * Points the process environment at a throwaway home and puts the former values back at the end.
 * The old values are read in the member initialisers, before the body overwrites them. The folder
 * is either the temporary one or the fixed one, and path() decides between them for everything
 * derived from it.
 */
#include "testhome.h"

#include "services/preferencestore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

TestHome::TestHome()
    : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldData(qgetenv("XDG_DATA_HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME")),
      m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")), m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    m_fixed = qEnvironmentVariable("KELVANE_TEST_HOME");
    if (!m_fixed.isEmpty()) {
        QDir(m_fixed).removeRecursively();
        QDir().mkpath(m_fixed);
    }
    // path() depends on m_fixed, so this comes after the variable has been read and the fixed
    // folder made.
    const QByteArray home = path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    // Private to the user, as a session's runtime folder is.
    QDir().mkpath(runtimePath());
    QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimePath().toUtf8());
}

TestHome::~TestHome()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    // A runtime variable that was not set before is removed again instead of being left empty.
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
