/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * What DOS means the same way on every host: wildcard matching of names,
 * the order in which found names are taken, and reading a file as DOS
 * text (carriage returns dropped, 0x1A its end).  The host files use the
 * first two for their directory search.
 */
#ifndef ZARVO_DOS_H
#define ZARVO_DOS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform.h"

/* ---- names ---- */

/* Sorts matches into name order, each run of hexadecimal digits by its
   value ("2.MSG" before "15.MSG", "00FA0009.CLO" before "00FA000A.CLO"),
   so that every host searches in the same order. */
void sort_found(std::vector<FOUND> &found);

/* DOS wildcard match of one name against one pattern, ignoring case. */
int dos_match(const char *pattern, const char *name);

/* ---- DOS text ---- */

/* A file read as DOS text: carriage returns dropped, 0x1A ends it.  A
   list (lone_cr set) also ends a line at a carriage return that no line
   feed follows, as mailers on other hosts write them.  offset counts the
   file's bytes consumed so far, so a caller can tell where each line
   stood. */
struct DOSTEXT {
    PFILE f;
    unsigned char buf[4096];
    size_t pos, len;
    int ended;   /* end of file or 0x1A seen */
    int error;   /* a read failed */
    int lone_cr; /* a carriage return alone ends a line */
    int64_t offset;
};

/* Opens path (a file of the sysop's) as DOS text; PE_OK or the kind of
   the failure. */
int dos_open(DOSTEXT *t, const char *path);

/* Reads the file f opened already (a list: lone_cr set); takes it over. */
void dos_attach(DOSTEXT *t, PFILE f, int lone_cr);

/* Reads one line with its line feed, at most size - 1 characters, and a
   terminating zero.  Returns the number of bytes stored (a NUL byte in
   the file counts), 0 at the end, -1 on a read error. */
int dos_gets(DOSTEXT *t, char *line, size_t size);

/* Closes the file. */
void dos_close(DOSTEXT *t);

#endif
