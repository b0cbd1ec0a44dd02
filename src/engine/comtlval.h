/*
 * comtlval.h -- track validation: the last step of every content edit of
 * the timeline server. Given the contents an edit placed, moved or changed
 * (or range contents, id 0, that only mark a span of a track), it makes the
 * other contents of each track they touch agree with them.
 *
 *   MODE  NAME    THE PARTS OF EXISTING CONTENTS UNDER A CHANGED ONE ...
 *   0     place   are removed (trimmed away, or the content deleted)
 *   1     cut     are removed and copied into the clipboard block
 *   2     copy    are only copied into the clipboard block
 *   3     delete  are removed
 *   4     split   are cut off into contents of their own
 *
 * With the ripple flag, place and split open a gap of D frames (the span
 * of all changed contents) before the later contents of each track, and
 * cut and delete close one; copy ignores the flag.
 *
 * The whole validation runs in the job's turn, track by track, with the
 * base's writes made one after the other: per track, the sources (TLTM)
 * then the contents (TLTC), each in the order clipboard, insert, modify,
 * delete. Every record written gets its before and after image
 * (comtlundo.h); clipboard entries go to the job's block (content/tlclip.h).
 *
 * Record marks, in the flag word of a record's header while it is worked
 * on, cleared (KELD_COM_TL_MARKS) before it is written or copied:
 *   0x400 copy to the clipboard, 0x2000 modify, 0x4000 insert, 0x8000 delete.
 *
 * Invariants:
 *  (1) a piece (a content cut from an existing one) always comes with a
 *      source of its own: both have fresh ids.
 *  (2) the job is answered exactly once by the validation: completed (17,
 *      18, 19) or, when a track's merge or writes fail, failed with the
 *      request's failure code after its before images were written back.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "db/record.h"
#include "engine/comtlsrv.h"

struct NTM_CURS;
struct NTM_DESC;
struct NTM_QUERY;

enum : uint32_t {
    KELD_COM_TL_MODE_PLACE = 0,
    KELD_COM_TL_MODE_CUT = 1,
    KELD_COM_TL_MODE_COPY = 2,
    KELD_COM_TL_MODE_DELETE = 3,
    KELD_COM_TL_MODE_SPLIT = 4,
    KELD_COM_TL_MARK_CLIPBOARD = 0x400,
};

// One changed content: what validation reads of it (frames).
struct KELD_COM_TL_CHANGED {
    uint32_t id;        // 0: a range content, never stored
    uint32_t track;
    uint32_t start;
    uint32_t duration;
};

// The failure answer of a job's kind (21 clip add, 24 move, ...); 0 none.
uint32_t KELD_COM_TL_SRV_FAIL_CODE(uint32_t kind);

// Validates the tracks of the changed contents of one list of cursor (a TLTC
// cursor in the table's raw layout), which the call disposes, and answers
// the job (see invariant 2).
void _KELD_COM_TL_SRV_VALIDATE_TRACKS(KELD_COM_TL_JOB *job, NTM_CURS *cursor, int32_t list, int32_t ripple,
                                      uint32_t mode);
// The same from the changed contents themselves.
void KELD_COM_TL_SRV_VALIDATE(KELD_COM_TL_JOB *job, std::vector<KELD_COM_TL_CHANGED> changed, int32_t ripple,
                              uint32_t mode);
// Appends a record (native, in desc's layout, marks cleared in the copy) to
// the job's clipboard block as an entry of table; 0 without memory or for
// an image of another size than the block's.
int32_t _KELD_COM_TL_SRV_JOB_CLIPBOARD_ADD_RECORD(KELD_COM_TL_JOB *job, const NTM_DESC *desc, const uint8_t *record,
                                                 uint32_t table);

// A starter's body: (message, payload, size, foreign, transaction, *made
// the job once there is one) -> the starter's answer.
typedef int32_t (*KELD_COM_TL_BODY)(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                    uint32_t transaction, KELD_COM_TL_JOB **made);
// Runs a body; memory that runs out before its job answered fails the job
// with the code and message (none made: 0, the server answers).
int32_t KELD_COM_TL_SRV_GUARDED(KELD_COM_TL_BODY body, uint32_t failCode, uint32_t systemMessage,
                                KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                uint32_t transaction);

/* ---- request fields, in the sender's order ---- */

// The count record ids from offset at of a request; false, reported, when
// the request is shorter than its count says.
bool KELD_COM_TL_GET_IDS(const uint8_t *data, uint32_t size, uint32_t at, uint32_t count, int32_t foreign,
                         std::vector<uint32_t> *ids);

uint16_t KELD_COM_TL_GET16(const uint8_t *data, uint32_t offset, int32_t foreign);
// A CPD of a request, native.
CPD KELD_COM_TL_GET_CPD(const uint8_t *data, uint32_t offset, int32_t foreign);
// A CPT of a request, native, and as frames from time zero (a day before
// zero counts as zero).
CPT KELD_COM_TL_GET_CPT(const uint8_t *data, uint32_t offset, int32_t foreign);
uint32_t KELD_COM_TL_GET_CPT_FRAMES(const uint8_t *data, uint32_t offset, int32_t foreign);
// The records' starts, for KELD_COM_TL_WRITER::Write.
std::vector<const uint8_t *> KELD_COM_TL_POINTERS(const std::vector<std::vector<uint8_t>> &records);

/* ---- record fields, for the edits ---- */

// The header of a new record: its id (filled) and working flags.
inline void KELD_COM_TL_RECORD_INIT(uint8_t *record, uint32_t id, uint32_t flags)
{
    NTM_PUT<uint32_t>(record, id);
    NTM_PUT<uint32_t>(record + 4, flags);
    record[NTM_HEADER_SIZE] |= NTM_FILL_FILLED;
}

// Where the fields of one table lie in its raw layout.
struct KELD_COM_TL_LAYOUT {
    const NTM_DESC *desc = nullptr;
    uint32_t size = 0;
    // 1 when the table has every field asked for.
    int32_t Init(const NTM_DESC *d, std::initializer_list<uint32_t> fields);
    int32_t Offset(uint32_t field) const;   // -1 when missing
    uint32_t Word(const uint8_t *r, uint32_t field) const;
    void SetWord(uint8_t *r, uint32_t field, uint32_t value) const;
    uint32_t Frames(const uint8_t *r, uint32_t field) const;   // a CPD field
    void SetFrames(uint8_t *r, uint32_t field, uint32_t frames) const;
    float Real(const uint8_t *r, uint32_t field) const;
    void SetReal(uint8_t *r, uint32_t field, float value) const;
    int32_t Filled(const uint8_t *r, uint32_t field) const;
    // Copies a field with its fill byte from another record of the layout.
    void Copy(uint8_t *to, const uint8_t *from, uint32_t field) const;
    void SetBytes(uint8_t *r, uint32_t field, const void *data, uint32_t n) const;
};

// The base's side of an edit: mounted raw cursors on TLTM, TLTC and TLTR
// (KELD_COM_TL_TLTM ...) in the job's turn, the job's images and its
// synchronous writes.
struct KELD_COM_TL_WRITER {
    KELD_COM_TL_JOB *job = nullptr;
    NTM_CURS *cursor[KELD_COM_TL_TABLES] = {};
    KELD_COM_TL_LAYOUT layout[KELD_COM_TL_TABLES];
    explicit KELD_COM_TL_WRITER(KELD_COM_TL_JOB *j) : job(j) {}
    ~KELD_COM_TL_WRITER();
    KELD_COM_TL_WRITER(const KELD_COM_TL_WRITER &) = delete;
    KELD_COM_TL_WRITER &operator=(const KELD_COM_TL_WRITER &) = delete;
    // 1 when the three cursors are up with the fields the edits use.
    int32_t Open(void);
    // One image of a record (native, the table's raw layout); kind without
    // its table bit (that comes from table).
    int32_t Image(uint32_t table, const uint8_t *record, uint32_t kind);
    // Both images of a record the job makes (before: delete, after: insert).
    int32_t ImagesOfNew(uint32_t table, const uint8_t *record);
    // Stores records with one insert or one modify, or deletes them by id
    // with one deletion (op: a KELD_COM_TL_MARK_*); their marks cleared.
    int32_t Write(uint32_t table, const std::vector<const uint8_t *> &records, uint32_t op);
    // The records (raw layout) of a table of the content base that fit the
    // query (taken by the call) or have the ids; 0 when it could not run.
    int32_t Query(uint32_t tableId, NTM_QUERY *query, std::vector<std::vector<uint8_t>> *out);
    int32_t Fetch(uint32_t tableId, const std::vector<uint32_t> &ids, std::vector<std::vector<uint8_t>> *out);
    uint32_t NewId(void);
};
