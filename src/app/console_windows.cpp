#include "console.h"

#include <cstdio>
#include <windows.h>

namespace {
bool isRedirected(DWORD stream)
{
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
} // namespace

void attachParentConsole()
{
    const bool outRedirected = isRedirected(STD_OUTPUT_HANDLE);
    const bool errRedirected = isRedirected(STD_ERROR_HANDLE);
    if (outRedirected && errRedirected)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from no terminal: there is nowhere to print
    // The texts are UTF-8 (Chinese); the console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    if (!outRedirected)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!errRedirected)
        (void)std::freopen("CONOUT$", "w", stderr);
}
