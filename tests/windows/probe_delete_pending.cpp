// Shows whether this system tells a folder deleted while a handle holds it
// open apart from one still in place: Windows marks it delete pending
// (FILE_STANDARD_INFO.DeletePending, and opening it by its path fails until
// the last handle goes); wine 8 reports no pending deletion and opens it by
// its path as before.
// Exits 0 when the deletion cannot be seen (wine's behaviour), 1 when it
// can, 2 when the probe cannot tell.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp))
        return 2;
    const std::wstring folder =
        std::wstring(temp) + L"kelvane-probe-pending-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(folder.c_str(), nullptr))
        return 2;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE held = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, share, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 2;
    const BOOL removed = RemoveDirectoryW(folder.c_str());
    FILE_STANDARD_INFO standard = {};
    const BOOL queried = GetFileInformationByHandleEx(held, FileStandardInfo, &standard, sizeof standard);
    HANDLE byPath = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool opensByPath = byPath != INVALID_HANDLE_VALUE;
    if (opensByPath)
        CloseHandle(byPath);
    CloseHandle(held);
    RemoveDirectoryW(folder.c_str());

    if (!removed || !queried) {
        std::printf("cannot tell: removed %d, queried %d\n", int(removed), int(queried));
        return 2;
    }
    if (!standard.DeletePending && opensByPath) {
        std::puts("a folder deleted while held shows no pending deletion and still opens by its path");
        return 0;
    }
    std::printf("the deletion shows: pending %d, opens by its path %d\n", int(standard.DeletePending),
                int(opensByPath));
    return 1;
}
