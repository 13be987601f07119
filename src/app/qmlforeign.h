#pragma once

#include "providers/themeprovider.h"

#include <QtQml/qqml.h>

// The state holders live in the core, which knows nothing of QML. Views reach
// them only through AppRoot's properties; these registrations give QML their
// types (properties, enumerations) without letting views create any.
struct ThemeProviderForeign
{
    Q_GADGET
    QML_FOREIGN(ThemeProvider)
    QML_NAMED_ELEMENT(ThemeProvider)
    QML_UNCREATABLE("The theme holder is reached through AppRoot.themeProvider")
};
