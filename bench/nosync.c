/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * LD_PRELOAD library for the benchmark: turns the calls that put data on
 * stable storage, or start writing it there, into no-ops that succeed, so
 * that a program's run can be timed without its durability steps and the
 * program itself needs no switch for it.  Never use it on a real system.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>

int fsync(int fd)
{
    (void)fd;
    return 0;
}
int fdatasync(int fd)
{
    (void)fd;
    return 0;
}
int syncfs(int fd)
{
    (void)fd;
    return 0;
}
int sync_file_range(int fd, off_t offset, off_t nbytes, unsigned int flags)
{
    (void)fd;
    (void)offset;
    (void)nbytes;
    (void)flags;
    return 0;
}
void sync(void) {}
