#pragma once

// What the Windows tests share: UTF-16 names, the helper programs built
// beside the test, a program run with its output in a file, and a file
// held open the way the host (a DOS emulator) holds it.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "door_fixture.h"

#include <string>
#include <utility>
#include <vector>

inline std::wstring widen(const std::string &utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], n);
    return w;
}

inline std::string narrow(const std::wstring &w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

// A program built beside the test program (console_driver, lock_holder).
inline std::wstring helper_program(const wchar_t *name)
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// One argument quoted as the C runtime splits a command line.
inline std::wstring command_argument(const std::wstring &arg)
{
    std::wstring q = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            slashes++;
            continue;
        }
        q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

struct ProgramRun {
    DWORD exit_code = 0xFFFFFFFF;
    std::string out; // stdout and stderr, as the file took them
};

// Runs a program with the environment variables set (an empty value
// removes one) and its stdout and stderr in a file; waits up to a minute.
inline ProgramRun run_program(const std::wstring &exe, const std::vector<std::wstring> &args,
                              const std::vector<std::pair<std::wstring, std::wstring>> &env = {})
{
    ProgramRun run;
    wchar_t temp[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    GetTempFileNameW(temp, L"out", 0, file);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto &var : env) {
        wchar_t old[4096];
        DWORD n = GetEnvironmentVariableW(var.first.c_str(), old, 4096);
        saved.push_back({var.first, n > 0 && n < 4096 ? std::wstring(old, n) : L""});
        SetEnvironmentVariableW(var.first.c_str(),
                                var.second.empty() ? nullptr : var.second.c_str());
    }
    std::wstring line = command_argument(exe);
    for (const std::wstring &a : args)
        line += L" " + command_argument(a);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 999);
        GetExitCodeProcess(pi.hProcess, &run.exit_code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    for (const auto &var : saved)
        SetEnvironmentVariableW(var.first.c_str(),
                                var.second.empty() ? nullptr : var.second.c_str());
    char buf[65536];
    DWORD got = 0;
    SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    while (ReadFile(out, buf, sizeof buf, &got, nullptr) && got > 0)
        run.out.append(buf, got);
    CloseHandle(out);
    DeleteFileW(file);
    return run;
}

// A file opened the way a DOS emulator opens it on Windows (the C
// runtime's sharing: others may read and write, but not delete or rename).
inline HANDLE host_open(const std::string &path, DWORD access,
                        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
{
    return CreateFileW(widen(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline DWORD attributes_of(const std::string &path)
{
    return GetFileAttributesW(widen(path).c_str());
}

// Sets (or, with an empty value, removes) an environment variable of this
// process.
inline void set_env(const char *name, const std::string &value)
{
    SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : widen(value).c_str());
}
