#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throwaway home folder: points HOME and the XDG folders at a temporary
// folder for the life of the object, so a test never touches a user's files.
// Windows takes the user's folders from the system, not from HOME or XDG:
// there QStandardPaths' test mode and an application name of this object's
// own give every TestHome folders that no other test, program or user has,
// removed again at the end.
class TestHome
{
public:
    TestHome();
    ~TestHome();

    QString path() const { return m_fixed.isEmpty() ? m_dir.path() : m_fixed; }
    QString preferencesPath() const;
    // The user's private runtime folder (XDG_RUNTIME_DIR) while this lives.
    QString runtimePath() const;
    QByteArray readPreferencesFile() const;

private:
    QTemporaryDir m_dir;
    // KELVANE_TEST_HOME names a folder to use instead, emptied first: the
    // pictures of the screenshot test then show the same paths every run.
    QString m_fixed;
    QByteArray m_oldHome, m_oldConfig, m_oldData, m_oldCache, m_oldRuntime;
    bool m_hadRuntime = false;
    QString m_oldApplicationName;
};
