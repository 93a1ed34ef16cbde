/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The duplicate removal, and nothing else: the file-attach lists are
 * outbound.cpp (where they are, what they address) and listfile.cpp.
 *
 * It walks every stored message once and deletes the later file-attach
 * messages from this system (any of its addresses: HOST's, each
 * network's) that attach the same file to the same destination (zone,
 * net, node and point) as one met before.
 * The attach list is found again through a hash of the upper-cased
 * subject and the destination, so a full mail directory costs one
 * look-up per message; the host is asked only about subjects that
 * differ in letter case alone.
 */
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "platform.h"

/* Largest message text searched for control lines: they stand before
   the body. */
enum { TEXT_SCAN = 65536, FIRST_READ = 4096 };

/* The attach list's tail and its hash chains (chains of them, made on
   the first add); its head is config.msgs. */
static msg_list *msgs_tail;
static msg_list **msg_hash;
static uint32_t chains = MSG_HASH_SIZE;

/* Sizes the chains not made yet for the messages a search found: as
   many, rounded up to a power of two, from 1,024 to MSG_HASH_SIZE, so
   that a small mail directory does not touch half a megabyte. */
static void size_chains(size_t messages)
{
    if (msg_hash)
        return;
    uint32_t n = 1024;
    while (n < messages && n < MSG_HASH_SIZE)
        n *= 2;
    chains = n;
}

static uint32_t attach_hash(const char *filename, const ADDR *dest)
{
    const uint16_t addr[4] = {dest->ad_Zone, dest->ad_Net, dest->ad_Node,
                              dest->ad_Point};
    uint32_t h = fnv1a(FNV_START, filename, strlen(filename));
    return fnv1a(h, addr, sizeof addr) % chains;
}

static int same_dest(const ADDR *a, const ADDR *b)
{
    return a->ad_Zone == b->ad_Zone && a->ad_Net == b->ad_Net &&
           a->ad_Node == b->ad_Node && a->ad_Point == b->ad_Point;
}

[[noreturn]] static void no_memory(void)
{
    fatalf(EXIT_FATAL, "Couldn't Allocate Memory.\n");
}

const msg_list *attach_of(const char *filename, const ADDR *dest)
{
    if (!msg_hash)
        return nullptr;
    /* The subject and key as add_list keeps them: at most 72 bytes. */
    char subj[SUBJ_LEN + 1], key[SUBJ_LEN + 1];
    str_copy(subj, filename, sizeof subj);
    str_copy(key, subj, sizeof key);
    strupr(key);
    for (msg_list *n = msg_hash[attach_hash(key, dest)]; n; n = n->hnext)
        if (same_dest(&n->dest, dest) && strcmp(n->filename, key) == 0 &&
            plat_same_file(n->subj, subj))
            return n;
    return nullptr;
}

int check_list(const char *filename, const ADDR *dest)
{
    return attach_of(filename, dest) != nullptr;
}

void add_list(const char *filename, int32_t msg, const ADDR *dest)
{
    if (!msg_hash) {
        msg_hash = (msg_list **)calloc(chains, sizeof(msg_list *));
        if (!msg_hash)
            no_memory();
    }
    msg_list *n = (msg_list *)malloc(sizeof(msg_list));
    if (!n)
        no_memory();
    str_copy(n->subj, filename, sizeof n->subj);
    str_copy(n->filename, n->subj, sizeof n->filename);
    strupr(n->filename);
    n->dest = *dest;
    n->msg = msg;
    n->next = nullptr;
    uint32_t h = attach_hash(n->filename, dest);
    n->hnext = msg_hash[h];
    msg_hash[h] = n;
    if (msgs_tail)
        msgs_tail->next = n;
    else
        config.msgs = n;
    msgs_tail = n;
}

/* Reads the header and the start of the text of an open message into
   buf (TEXT_SCAN bytes); the number of bytes, or -1 on a read error. */
static long read_message(PFILE f, unsigned char *buf)
{
    long have = 0;
    long want = FIRST_READ;
    for (;;) {
        long r = plat_read(f, buf + have, (size_t)(want - have));
        if (r < 0)
            return -1;
        have += r;
        if (r == 0 || have < want || want == TEXT_SCAN)
            return have;
        want = TEXT_SCAN; /* a long text: read on up to the limit */
    }
}

int is_candidate(const MSG *m, const ADDR *orig, const ADDR *own)
{
    return orig->ad_Zone == own->ad_Zone && orig->ad_Net == own->ad_Net &&
           orig->ad_Node == own->ad_Node && orig->ad_Point == own->ad_Point &&
           (m->attr & MA_FILEATTACHED) && !(m->attr & MA_SENT);
}

/* 1 when the header is a pending file attach from any of this system's
   addresses: HOST's, or a network's (DOMAIN). */
static int from_this_system(const MSG *m, const ADDR *orig)
{
    if (is_candidate(m, orig, config.addr))
        return 1;
    for (int i = 0; i < config.nnetworks && i < NETWORK_MAX; i++)
        if (is_candidate(m, orig, &config.networks[i].addr))
            return 1;
    return 0;
}

/* Deletes a duplicate (already closed), while it is still the file id
   that was read; PASS_LEFTOVER, reported, when it stays. */
static int remove_dup(const char *name, const char *subj, const char *path,
                      const FILEID *id)
{
    if (config.dry_run) {
        con_printf("Would remove '%s' for '%s'.\n", name, subj);
        return PASS_DONE;
    }
    con_printf("Removing '%s' for '%s'.\n", name, subj);
    int kind = spool_remove(config.mail_path, name, id);
    if (kind == PE_OK || kind == PE_NOTFOUND) /* gone: another run's work */
        return PASS_DONE;
    warnf("Couldn't delete '%s':", path);
    return PASS_LEFTOVER;
}

/* Reads the header and the start of the text of a message found by the
   search into buf (TEXT_SCAN bytes), or in a dry run of one it would have
   written, and which file it is into id (none for one of a dry run); the
   number of bytes, -1 when it is gone, -2 after reporting an entry that
   is no plain file (a link: never read through).  Ends the run when it
   cannot be read. */
static long load_message(const FOUND &found, const char *path,
                         unsigned char *buf, FILEID *id, int *has_id)
{
    *has_id = 0;
    const std::string *v =
        config.dry_run ? msg_virtual(found.name.c_str()) : nullptr;
    if (v) {
        size_t n =
            v->size() < (size_t)TEXT_SCAN ? v->size() : (size_t)TEXT_SCAN;
        memcpy(buf, v->data(), n);
        return (long)n;
    }
    PFILE f;
    int kind = plat_open_found(config.mail_path, found.name.c_str(), &f, id);
    if (kind == PE_NOTFOUND)
        return -1; /* sent and killed meanwhile */
    if (kind == PE_LINK) {
        note_left(LEFT_UNOPENED, path, plat_errtext());
        warnf("Couldn't open '%s':", path);
        return -2;
    }
    if (kind != PE_OK)
        fatalf(EXIT_FATAL, "Error opening '%s'!\n", path);
    *has_id = 1;
    long n = read_message(f, buf);
    plat_close(f);
    if (n < 0)
        fatalf(EXIT_FATAL, "Couldn't read '%s':", path);
    return n;
}

/* Handles one message found by the search; PASS_LEFTOVER when a
   duplicate stays.  With seen (the check), a pending attach from this
   system goes there, and nothing is removed. */
static int check_message(const FOUND &found, unsigned char *buf,
                         std::vector<ATTACH> *seen)
{
    char path[FOUND_LEN];
    path_join(path, sizeof path, config.mail_path, found.name.c_str());
    stop_point();
    FILEID id;
    int has_id;
    long n = load_message(found, path, buf, &id, &has_id);
    if (n == -2)
        return PASS_LEFTOVER;
    if (n < HDR_LEN)
        return PASS_DONE; /* too short to hold a header */
    MSG m;
    ADDR orig, dest;
    get_header(buf, &m);
    /* An INTL line that cannot be read leaves the origin unknown: not
       this system's, as far as can be told. */
    if (!msg_addrs(&m, buf + HDR_LEN, (size_t)n - HDR_LEN,
                   config.addr->ad_Zone, &orig, &dest) ||
        !from_this_system(&m, &orig))
        return PASS_DONE;
    char subj[SUBJ_LEN + 1]; /* as stored: shown and compared so */
    memcpy(subj, m.subj, SUBJ_LEN);
    subj[SUBJ_LEN] = 0;
    const msg_list *first = attach_of(subj, &dest);
    if (seen)
        seen->push_back(
            ATTACH{found.name, subj, dest, first ? first->msg : 0});
    if (first && !seen)
        return remove_dup(found.name.c_str(), subj, path,
                          has_id ? &id : nullptr);
    if (!first)
        add_list(subj, lead_num(found.name.c_str()), &dest);
    return PASS_DONE;
}

void dups_reset(void)
{
    for (msg_list *n = config.msgs; n;) {
        msg_list *next = n->next;
        free(n);
        n = next;
    }
    free(msg_hash);
    config.msgs = msgs_tail = nullptr;
    msg_hash = nullptr;
    chains = MSG_HASH_SIZE;
}

int kill_dups(std::vector<ATTACH> *seen)
{
    char pattern[PATH_LEN];
    str_copy(pattern, config.mail_path, sizeof pattern);
    str_append(pattern, "*.MSG", sizeof pattern);
    std::vector<FOUND> found;
    int searched = plat_find(pattern, found, 0);
    size_t count = found.size();
    if (searched != PE_OTHER && config.dry_run) {
        std::vector<std::string> names;
        msg_virtual_names(names);
        for (const std::string &n : names)
            found.push_back(FOUND{n, -1, 0});
        sort_found(found);
        count = found.size();
    }
    if (searched == PE_OTHER) {
        /* Part of the directory unseen: a message kept as "first" might
           repeat an unseen earlier one, so nothing is removed. */
        warn_search(config.mail_path);
        return PASS_LEFTOVER;
    }
    if (!count)
        return PASS_DONE;
    size_chains(count);
    unsigned char *buf = (unsigned char *)malloc(TEXT_SCAN);
    if (!buf)
        no_memory();
    int result = PASS_DONE;
    for (const FOUND &f : found)
        if (f.size < 0 || f.size >= HDR_LEN)
            result |= check_message(f, buf, seen);
    free(buf);
    return result;
}
