/*
 * clsproto.h -- the remote database protocol: message types, transaction
 * kinds and the checked reading and building of its messages, shared by
 * the station (db/clsclient.h) and the engine (db/clsserver.h).
 *
 * Messages ride the client/server layer as typed messages; every integer
 * in them is big-endian. Layouts (db/swixel.h):
 *   NTM_CLS_CURS   100 bytes: flags 0, base 4, table 8, cursor id 12, the
 *                  84-byte table descriptor at 16 (a request holds the
 *                  protocol version at 28 instead); a reply is followed by
 *                  the field descriptors, 72 bytes each (68 in version 4)
 *   NTM_CLS_TRANS  48 bytes: flags 0, base 4, table 8, cursor id 12 (the
 *                  layout flag in modify and insert echoes), kind u16 at
 *                  18, length 20, count 24, result 28, flag byte 32, query
 *                  sequence 36, 40 and 44 zero on the wire; then length
 *                  payload bytes
 *   NTM_CLS_CONT   116 bytes: record 0, field 4, table 8, base 12, length
 *                  16, the 96-byte container value at 20; 'ntmC' data after
 *   table entry    72 bytes: base id, table id, length-prefixed name in 64
 *
 * A message from outside is read only through the checks here: a header
 * whose sizes disagree with the message is refused as a whole.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "db/swixel.h"

// Message types.
enum : uint32_t {
    NTM_MSG_OPEN = CP_FOURCC("ntm1"),          // station: open a cursor, waiting
    NTM_MSG_OPENED = CP_FOURCC("ntm2"),        // engine: descriptor and fields, or empty
    NTM_MSG_CLOSE = CP_FOURCC("ntm3"),         // station: close a cursor
    NTM_MSG_DISCARD = CP_FOURCC("ntm4"),       // engine: nothing to act on
    NTM_MSG_NEW_IDS = CP_FOURCC("ntm5"),       // station: u32 number of ids
    NTM_MSG_IDS = CP_FOURCC("ntm6"),           // engine: u32 first id
    NTM_MSG_TRANS = CP_FOURCC("ntm7"),         // station: a transaction
    NTM_MSG_DONE = CP_FOURCC("ntm8"),          // engine: its completion
    NTM_MSG_PART = CP_FOURCC("ntm9"),          // engine: a part of its results
    NTM_MSG_ECHO_DEL = CP_FOURCC("ntm:"),      // engine: ids deleted
    NTM_MSG_ECHO_MOD = CP_FOURCC("ntm;"),      // engine: records modified
    NTM_MSG_ECHO_INS = CP_FOURCC("ntm<"),      // engine: records inserted
    NTM_MSG_INDEX = CP_FOURCC("ntm="),         // station: the record-id index of a table
    NTM_MSG_INDEX_DATA = CP_FOURCC("ntm>"),    // engine: its keys, 4 bytes each
    NTM_MSG_LIST = CP_FOURCC("ntm?"),          // station: u32 base id, 0 every base
    NTM_MSG_TABLES = CP_FOURCC("ntm@"),        // engine: table entries
    NTM_MSG_CONT_READ = CP_FOURCC("ntmA"),
    NTM_MSG_CONT_DATA = CP_FOURCC("ntmB"),
    NTM_MSG_CONT_WRITE = CP_FOURCC("ntmC"),
    NTM_MSG_CONT_DONE = CP_FOURCC("ntmD"),
    NTM_MSG_OPEN_LATER = CP_FOURCC("ntmF"),    // station: open a cursor, not waiting
    NTM_MSG_OPENED_LATER = CP_FOURCC("ntmG"),
};

// Transaction kinds.
enum : uint16_t {
    NTM_TRANS_DELETE = 1,
    NTM_TRANS_MODIFY = 2,
    NTM_TRANS_INSERT = 3,
    NTM_TRANS_QUERY = 4,
    NTM_TRANS_ABORT = 5,
    NTM_TRANS_FETCH_IDS = 6,
    NTM_TRANS_FETCH_RANGE = 7,
    NTM_TRANS_QUERY_ANY_BASE = 8,
    NTM_TRANS_STATUS = 9,            // a part carrying a status block
    NTM_TRANS_CONTINUE = 10,
};

constexpr uint16_t NTM_CLS_VERSION = 5;
constexpr uint16_t NTM_CLS_VERSION_OLD = 4;         // fields of 68 bytes
constexpr uint32_t NTM_CLS_OLD_FIELD_SIZE = 68;
constexpr uint32_t NTM_CLS_CURS_SIZE = sizeof(NTM_CLS_CURS);
constexpr uint32_t NTM_CLS_TRANS_SIZE = sizeof(NTM_CLS_TRANS);
constexpr uint32_t NTM_CLS_CONT_SIZE = sizeof(NTM_CLS_CONT);
constexpr uint32_t NTM_CLS_TABLE_ENTRY_SIZE = 72;
constexpr uint32_t NTM_CLS_STATUS_SIZE = 64;        // the block of a status part
// Offsets of the reply address the engine keeps in a request it holds:
// the pipe's and the server's handles.
constexpr uint32_t NTM_CLS_REPLY_PIPE_AT = 40;
constexpr uint32_t NTM_CLS_REPLY_SERVER_AT = 44;
// Ids one 'ntm5' may ask for.
constexpr uint32_t NTM_CLS_MAX_IDS = 65536;
// Result parts: the pipe's packet size, at least this, less a packet header.
constexpr uint32_t NTM_CLS_CHUNK_MIN_PACKET = 1024;
// Result bytes a read job may leave queued on a station's pipe before it
// waits for them to go.
constexpr uint32_t NTM_CLS_OUTPUT_BACKLOG = 256u << 10;
// Waits, in seconds: replies of opens and ids, container transfers, and a
// completion without any message for its cursor.
constexpr uint32_t NTM_CLS_REPLY_SECONDS = 60;
constexpr uint32_t NTM_CLS_CONT_SECONDS = 120;
constexpr uint32_t NTM_CLS_COMPLETION_SECONDS = 120;

// count × unit == length, without overflow.
bool NTM_CLS_COUNT_FITS(uint32_t count, uint32_t unit, uint32_t length);

// The header of a transaction message in host order, when the message
// holds it (and, withPayload, the payload its length names; a completion
// carries a count in the length word instead); false otherwise.
bool NTM_CLS_TRANS_GET(const void *data, uint32_t size, NTM_CLS_TRANS *out, bool withPayload = true);
// The 48 wire bytes of a header, its reply words zero.
void NTM_CLS_TRANS_TO_WIRE(const NTM_CLS_TRANS *h, uint8_t *out);
// A new pointer block: the header in wire order (reply words zero), then
// h->length payload bytes copied from payload (left zero when null); null
// when memory fails.
uint8_t *NTM_CLS_TRANS_NEW(const NTM_CLS_TRANS *h, const void *payload);

// A cursor reply: the request's words with flags, the descriptor (field
// array word 0) and its fields in wire order; *size its bytes. Null when
// memory fails.
uint8_t *NTM_CLS_CURS_REPLY_NEW(const NTM_CLS_CURS *request, uint32_t flags, const NTM_DESC *d, uint32_t *size);
// Reads a cursor reply whose fields are fieldSize bytes (72, or 68 in
// version 4) into out (its own field array) and its flags and cursor id;
// false when the message is short or its counts disagree.
bool NTM_CLS_CURS_REPLY_GET(const void *data, uint32_t size, uint32_t fieldSize, uint32_t *flags,
                            uint32_t *cursorId, NTM_DESC *out);
