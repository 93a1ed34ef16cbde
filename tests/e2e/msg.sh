# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Writes stored messages for end-to-end cases: sourced by a case's setup,
# so the messages a case starts from are written out in the setup itself.
#
#   msg FILE ORIG DEST ATTR SUBJECT [TEXT [REPLY]]
#
# ORIG and DEST are NET/NODE; ATTR is the attribute word (0x0191 is how
# ZARVO writes one: Private, FileAttached, KillSent, Local); TEXT is
# printf text after the 190-byte header ('\001TOPT 5\r'); REPLY the
# reply field (a tosser's high-water mark in 1.MSG), 0 when not given.
# Sender "Old Tosser", addressee "SysOp", date "19 Dec 25  10:00:00", all
# other numbers 0; every number is written little-endian, field by field.

# A text field of $2 bytes: the text, then zero bytes up to the size.
_msg_text() {
    printf '%s' "$1" | head -c "$2"
    local n=${#1}
    [ "$n" -lt "$2" ] && head -c $(($2 - n)) /dev/zero
    return 0
}

_msg_u16() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $((($1 >> 8) & 255)))"; }

msg() {
    local file=$1 orig=$2 dest=$3 attr=$4 subj=$5 text=${6:-} reply=${7:-0}
    {
        _msg_text "Old Tosser" 36
        _msg_text "SysOp" 36
        _msg_text "$subj" 72
        _msg_text "19 Dec 25  10:00:00" 20
        _msg_u16 0             # times
        _msg_u16 "${dest#*/}"  # dest_node
        _msg_u16 "${orig#*/}"  # orig_node
        _msg_u16 0             # cost
        _msg_u16 "${orig%/*}"  # orig_net
        _msg_u16 "${dest%/*}"  # dest_net
        head -c 8 /dev/zero    # zones and points of both ends
        _msg_u16 "$reply"      # reply
        _msg_u16 "$attr"
        _msg_u16 0             # up
        printf "$text"
    } >"$file"
}
