/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The Windows forms of the unit tests' host helpers (tests/unit/
 * unit_util.h): attributes, devices, a read that fails and processes.
 * Kept apart because they need windows.h, whose MSG type is not
 * ZARVO's, and so cannot share a file with common.h.
 */
#include "../unit/unit_util.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

/* Adds attribute to a file's attributes; true when it holds afterwards
   (Wine keeps attributes in extended attributes of the host's file
   system, which may lack them). */
bool add_attribute(const std::string &path, DWORD attribute)
{
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    a &= ~(DWORD)FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesA(path.c_str(), a | attribute))
        return false;
    a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & attribute);
}

/* Starts a copy of the test program, suspended: it runs no code. */
HANDLE start_suspended(DWORD *pid)
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return nullptr;
    std::string cmd = std::string("\"") + self + "\" --gtest_list_tests";
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(self, &cmd[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    *pid = pi.dwProcessId;
    return pi.hProcess;
}

} // namespace

bool hide(const std::string &path)
{
    return add_attribute(path, FILE_ATTRIBUTE_HIDDEN);
}

bool make_unsearchable(const std::string &path, const std::string &)
{
    write_file(path, "system");
    return add_attribute(path, FILE_ATTRIBUTE_SYSTEM);
}

std::string make_device(const std::string &dir) { return dir + "/CON"; }

/* The file's handle is closed and a handle of dir, opened as a directory
   (backup semantics), takes its place: reading a directory fails. */
bool make_reads_fail(PFILE &f, const std::string &dir)
{
    HANDLE h = CreateFileA(
        dir.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle((HANDLE)f);
    f = (PFILE)h;
    return true;
}

bool limit_file_size(long) { return false; }

LiveProcess::LiveProcess()
{
    DWORD id = 0;
    handle = start_suspended(&id);
    if (!handle)
        ADD_FAILURE() << "cannot start a copy of the test program";
    pid = (long)id;
}

LiveProcess::~LiveProcess()
{
    if (!handle)
        return;
    TerminateProcess((HANDLE)handle, 0);
    WaitForSingleObject((HANDLE)handle, 30000);
    CloseHandle((HANDLE)handle);
}

/* A process that is ended and whose last handle is closed: its id is
   free. */
long dead_pid()
{
    DWORD id = 0;
    HANDLE h = start_suspended(&id);
    if (!h) {
        ADD_FAILURE() << "cannot start a copy of the test program";
        return 0;
    }
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 30000);
    CloseHandle(h);
    return (long)id;
}
