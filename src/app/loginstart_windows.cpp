// Start at log-in on Windows: a value named after the program under the
// user's Run key, holding the command line.
#include "loginstart.h"

#include "utils/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace LoginStart {

namespace {
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Kelvane");
} // namespace

bool isEnabled()
{
    const QSettings run(kRunKey, QSettings::NativeFormat);
    return !run.value(kValueName).toString().isEmpty();
}

void setEnabled(bool enabled)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled) {
        const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        run.setValue(kValueName,
                     QLatin1Char('"') + program + QStringLiteral("\" ") + QString::fromLatin1(kArgument));
    } else {
        run.remove(kValueName);
    }
    run.sync();
    if (run.status() != QSettings::NoError)
        throw KelvaneError(QStringLiteral("Cannot change the Run value %1 of the registry").arg(kValueName));
}

} // namespace LoginStart
