// Shows whether this system renames a file the Windows way when
// SetFileInformationByHandle(FileRenameInfo) is given a bare new name and
// no root folder: Windows renames it within the folder it is in; wine 8
// reports success but moves it into the process's current folder.
// Exits 0 when the file lands in the current folder (wine's behaviour),
// 1 when it is renamed in its own folder, 2 when the probe cannot tell.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

int main()
{
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp))
        return 2;
    const std::wstring folder =
        std::wstring(temp) + L"kelvane-probe-rename-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring current = folder + L"\\current";
    const std::wstring own = folder + L"\\own";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(current.c_str(), nullptr);
    CreateDirectoryW(own.c_str(), nullptr);
    SetCurrentDirectoryW(current.c_str());

    const std::wstring from = own + L"\\before.txt";
    HANDLE file = CreateFileW(from.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    const std::wstring to = L"after.txt";
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t), 0);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
    const BOOL renamed = SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size()));
    CloseHandle(file);

    const bool inOwn = GetFileAttributesW((own + L"\\after.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool inCurrent = GetFileAttributesW((current + L"\\after.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW((own + L"\\after.txt").c_str());
    DeleteFileW((current + L"\\after.txt").c_str());
    DeleteFileW(from.c_str());
    SetCurrentDirectoryW(temp);
    RemoveDirectoryW(own.c_str());
    RemoveDirectoryW(current.c_str());
    RemoveDirectoryW(folder.c_str());

    if (renamed && inCurrent && !inOwn) {
        std::puts("a bare-name rename moved the file into the current folder");
        return 0;
    }
    if (renamed && inOwn) {
        std::puts("a bare-name rename kept the file in its own folder");
        return 1;
    }
    std::printf("cannot tell: rename %s, in its own folder %d, in the current folder %d\n",
                renamed ? "succeeded" : "failed", int(inOwn), int(inCurrent));
    return 2;
}
