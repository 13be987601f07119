/*
 * Supplies an empty definition, so callers need no platform check.
 */
#include "console.h"

void attachParentConsole() {}
