/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The text primitives every layer shares, from the host files up: ASCII
 * character classes, bounded copies into fixed fields, the parts of a
 * DOS path, one hash and the month names.  They depend on nothing; the
 * address parser's module (scanftna.cpp) defines them.
 */
#ifndef ZARVO_TEXT_H
#define ZARVO_TEXT_H

#include <cstddef>
#include <cstdint>

/* Character classes: ASCII only, bytes 0x80-0xFF are none of them. */
int is_space(int c);
int is_digit(int c);
int is_alpha(int c);
int is_hex(int c);
int to_upper(int c);

/* The leading decimal number of text: white space skipped, optional
   sign, digits; signed 32-bit with wrap; no digits gives 0. */
int32_t lead_num(const char *text);

/* Length of the directory part of a DOS path: up to and including its
   last "\" or "/", or the ":" of a drive "X:". */
size_t dir_part_len(const char *path);

/* out (size bytes) = dir followed by name, dir ending in its separator
   already; 1 when it fitted whole, else 0 (out then holds what fitted). */
int path_join(char *out, size_t size, const char *dir, const char *name);

/* Copies at most size - 1 bytes of src and a zero into dst. */
void str_copy(char *dst, const char *src, size_t size);

/* Copies src into a fixed field of size bytes, zero-filled; a text as
   long as the field fills it with no terminator. */
void str_field(char *field, const char *src, size_t size);

/* Appends src to dst within size; 1 when it fitted whole, else 0. */
int str_append(char *dst, const char *src, size_t size);

/* Length of the first n bytes of text without their trailing white
   space: the one trim that rem_spc and the fixed fields share. */
size_t trim_len(const char *text, size_t n);

/* FNV-1a: h (FNV_START to begin) hashed on with n bytes of data. */
enum : uint32_t { FNV_START = 2166136261u };
uint32_t fnv1a(uint32_t h, const void *data, size_t n);

/* The FNV-1a hash of text as 8 hex digits and a zero: a short name for
   a longer text (a host's identity, a process's start). */
void hash_tag(const char *text, char tag[9]);

/* The month names of message dates and the log: three letters and a
   zero, by month number less one. */
extern const char monthstr[12][4];

#endif
