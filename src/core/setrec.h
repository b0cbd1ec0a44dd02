/*
 * setrec.h -- CP_SETREC: the settings records by name, each with the
 * table of its fields as stored, and the command line that reads and
 * writes them (keld --get, --set, --remove, --list).
 *
 * A record's descriptor is the one description of its file's bytes: the
 * offset, type, size and range of every field a person may set, and the
 * record's own defaults, load and save, which its module's Preferences
 * panel goes through as well. Each folder registers its records in its
 * register function. Fields are read and written in the stored (big-
 * endian) form; the module turns them to its own order after a load.
 *
 * A list record (CP_SETREC_F_LIST) holds count entries of `size` bytes:
 * its fields describe one entry and are named RECORD[N].FIELD; setting a
 * field of entry N == count appends an entry of defaults first, and
 * --remove RECORD[N] takes one out.
 *
 * Values on the command line are UTF-8; texts are stored in Windows
 * Latin 1. A value that does not fit its field (type, size, range, an
 * enumeration's names) is refused and no file is written.
 *
 * Invariants:
 *  (1) names are unique among the registered records, compared ignoring
 *      case; a second registration under a name is refused;
 *  (2) every field lies inside its record: offset + size <= record size.
 *
 * Main thread only; records are registered before the command runs.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fsspec.h"

enum : uint8_t {
    CP_SETF_UINT = 1,     // unsigned, size 1, 2 or 4, big-endian
    CP_SETF_INT = 2,      // signed, size 1, 2 or 4, big-endian
    CP_SETF_BOOL = 3,     // one byte, 0 or 1 (on/off, true/false, yes/no taken)
    CP_SETF_ENUM = 4,     // unsigned, size 1, 2 or 4, one of the named values
    CP_SETF_PSTR = 5,     // length byte then text; size includes the length byte
    CP_SETF_CSTR = 6,     // zero-terminated text inside size bytes
    CP_SETF_IPV4 = 7,     // u32 address, shown dotted
    CP_SETF_F32 = 8,      // IEEE single, size 4, big-endian; min..max whole numbers (both 0: any finite)
};

enum : uint32_t {
    // A value other than the default opens a listener beyond this machine;
    // of a text, one naming another host (not empty, "localhost", 127.x.x.x).
    CP_SETF_F_OPENS = 1,
};

enum : uint32_t {
    CP_SETREC_F_LIST = 1,
};

constexpr uint32_t CP_SETREC_MAX = 64;
constexpr uint32_t CP_SETREC_LIST_MAX = 256;   // entries of a list record

// Results of the command's steps (also the process's exit status).
enum : int32_t {
    CP_SETREC_OK = 0,
    CP_SETREC_ERR_WRITE = 1,     // a record could not be read or written
    CP_SETREC_ERR_USAGE = 2,     // a name or value was refused
};

struct CP_SETREC_ENUM {
    const char *name;
    uint32_t value;
};

struct CP_SETREC_FIELD {
    const char *name;            // as the command line names it
    uint32_t offset;
    uint8_t type;                // CP_SETF_*
    uint32_t size;               // bytes
    int64_t min, max;            // numbers: the range; texts: max is the longest text (0: size allows)
    const CP_SETREC_ENUM *names; // CP_SETF_ENUM: the values by name
    uint32_t nameCount;
    uint32_t flags;              // CP_SETF_F_*
};

struct CP_SETREC_DESC {
    const char *name;            // the preference file's key
    const char *where;           // its folder within the settings folder ("" the folder itself)
    uint32_t size;               // bytes of the record (of one entry of a list)
    uint32_t flags;              // CP_SETREC_F_*
    const CP_SETREC_FIELD *fields;
    uint32_t fieldCount;
    // The stored defaults of one record or entry (size bytes).
    void (*defaults)(uint8_t *rec);
    // The defaults, then the file of the settings folder over them (a list:
    // its entries, none when missing); 1 read, 0 missing, -1 failed (said).
    int32_t (*load)(const CP_FSSPEC *settings, std::vector<uint8_t> *bytes);
    // Writes the bytes as the file (a list: the entries); 1 written, 0 failed (said).
    int32_t (*save)(const CP_FSSPEC *settings, const std::vector<uint8_t> &bytes);
    // Optional: after a field of an entry was set (a host name forgets the
    // addresses it resolved).
    void (*changed)(uint8_t *rec, const CP_SETREC_FIELD *field);
};

// Fields other folders add to a record they do not describe (their own
// bytes inside it, or the area a kind keeps in each entry). The record's
// owner keeps one extension and points its descriptor at it; every added
// table may bring a hook of its own for `changed`.
typedef void (*CP_SETREC_CHANGED)(uint8_t *rec, const CP_SETREC_FIELD *field);
struct CP_SETREC_EXTENSION {
    std::vector<CP_SETREC_FIELD> fields;   // the record's own, then the added ones
    std::vector<const CP_SETREC_FIELD *> added;   // each added table, by its first field
    std::vector<CP_SETREC_CHANGED> changed;
};
// Adds a table (count fields) to the record: each field lies inside it
// and has a name no field of the record has; the descriptor then names
// the extension's table. 1 added (or added before), 0 refused (said).
int32_t CP_SETREC_EXTEND(CP_SETREC_DESC *desc, CP_SETREC_EXTENSION *x, const CP_SETREC_FIELD *fields, uint32_t count,
                         CP_SETREC_CHANGED changed);
// The added tables' hooks, for the owner's `changed`.
void CP_SETREC_EXTENSION_CHANGED(const CP_SETREC_EXTENSION *x, uint8_t *rec, const CP_SETREC_FIELD *field);

// Invariants (1) and (2): 1 registered, 0 refused (said).
int32_t CP_SETREC_REGISTER(const CP_SETREC_DESC *desc);
const CP_SETREC_DESC *CP_SETREC_FIND(const char *name);
// The registered records in their order.
std::vector<const CP_SETREC_DESC *> CP_SETREC_ALL(void);
void _CP_SETREC_RESET(void);

// A field's value as the command line shows it; false for bytes it cannot
// show (a text undefined in the code page).
bool CP_SETREC_FORMAT(const CP_SETREC_FIELD *f, const uint8_t *rec, std::string &out);
// Puts the text into the field; false with the reason when it does not fit.
bool CP_SETREC_PARSE(const CP_SETREC_FIELD *f, const char *text, uint8_t *rec, std::string &why);

// One step of the command line.
enum : uint8_t { CP_SETREC_OP_GET = 1, CP_SETREC_OP_SET = 2, CP_SETREC_OP_REMOVE = 3, CP_SETREC_OP_LIST = 4 };
struct CP_SETREC_OP {
    uint8_t op;
    std::string arg;   // RECORD[.FIELD], RECORD.FIELD=VALUE, RECORD[N]; empty for --list
};
// Runs the steps against the settings folder: --list and --get print to
// out, the sets and removes are checked all first and written only when
// every one fits (a line on out says so); a refusal, a failure or a
// warning (a value that opens a listener) goes to err. CP_SETREC_OK, or the
// CP_SETREC_ERR_* of the first fault.
int32_t CP_SETREC_RUN(const std::vector<CP_SETREC_OP> &ops, const CP_FSSPEC *settings, FILE *out, FILE *err);
