/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/* The program's entry: everything else lives in the library. */
#include "common.h"

int main(int argc, char **argv) { return zarvo_main(argc, argv); }
