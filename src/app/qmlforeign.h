#pragma once

#include "providers/accountprovider.h"
#include "providers/syncprovider.h"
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

struct AccountProviderForeign
{
    Q_GADGET
    QML_FOREIGN(AccountProvider)
    QML_NAMED_ELEMENT(AccountProvider)
    QML_UNCREATABLE("The account holder is reached through AppRoot.accountProvider")
};

struct SyncProviderForeign
{
    Q_GADGET
    QML_FOREIGN(SyncProvider)
    QML_NAMED_ELEMENT(SyncProvider)
    QML_UNCREATABLE("The sync holder is reached through AppRoot.syncProvider")
};
