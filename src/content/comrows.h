/*
 * comrows.h -- the one door to the content base for the folders above it
 * (the content engine, the XML interface and the managers): its tables and
 * fields named once, the small cursor steps their transactions repeat on
 * the local base (a raw cursor bound to a turn, a synchronous query on one
 * field, reading a word, writing the selection back, deleting rows by id)
 * and the one writer of a new clip's fields.
 *
 * A cursor that cannot be made or queried is reported here and its
 * caller treats it as an empty result.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "content/comids.h"
#include "core/cpt.h"
#include "core/types.h"

struct NTM_CURS;

// Where the content engine's reports come from.
constexpr char KELDCOM_LOCATION[] = "KELD COM";

/* ---- the schema ----------------------------------------------------------------------- */

// Tables of the content base (and the resource base's components).
enum : uint32_t {
    KELD_COM_T_CLIP = CP_FOURCC("CLIP"),
    KELD_COM_T_MATERIAL = CP_FOURCC("MEDI"),
    KELD_COM_T_CONTAINER = CP_FOURCC("MCON"),
    KELD_COM_T_CLIP_MATERIAL = CP_FOURCC("COME"),
    KELD_COM_T_TIMELINE = CP_FOURCC("TLIN"),
    KELD_COM_T_TRACK = CP_FOURCC("TLTR"),
    KELD_COM_T_CONTENT = CP_FOURCC("TLTC"),
    KELD_COM_T_SOURCE = CP_FOURCC("TLTM"),
    KELD_COM_T_COMPONENT = CP_FOURCC("COMP"),   // of the resource base
};

// Fields, by the code they have in the tables that hold them.
enum : uint32_t {
    KELD_COM_F_ID = CP_FOURCC("NULL"),          // the record header: its id
    KELD_COM_F_NAME = CP_FOURCC("NAME"),
    KELD_COM_F_DURA = CP_FOURCC("DURA"),
    KELD_COM_F_DESC = CP_FOURCC("DESC"),
    KELD_COM_F_FLAG = CP_FOURCC("FLAG"),
    KELD_COM_F_CLIP = CP_FOURCC("CLIP"),
    KELD_COM_F_DATS = CP_FOURCC("DATS"),        // value-point data
    KELD_COM_F_PRFS = CP_FOURCC("PRFS"),        // user data
    KELD_COM_F_TLIN = CP_FOURCC("TLIN"),
    KELD_COM_F_COMP = CP_FOURCC("COMP"),
    KELD_COM_F_TLTR = CP_FOURCC("TLTR"),
    KELD_COM_F_TLTM = CP_FOURCC("TLTM"),
    KELD_COM_F_TLTE = CP_FOURCC("TLTE"),
    KELD_COM_F_OFFS = CP_FOURCC("OFFS"),
    KELD_COM_F_SIZE = CP_FOURCC("SIZE"),
    KELD_COM_F_GROUP = CP_FOURCC("ID  "),
    KELD_COM_F_RATE = CP_FOURCC("RATE"),
    KELD_COM_F_BFLV = CP_FOURCC("BFLV"),        // component fields
    KELD_COM_F_NUMB = CP_FOURCC("NUMB"),
    KELD_COM_F_COLO = CP_FOURCC("COLO"),
    KELD_COM_F_CUNT = CP_FOURCC("CUNT"),
    KELD_COM_F_FROM = CP_FOURCC("FROM"),        // a clip's in and out points
    KELD_COM_F_TO = CP_FOURCC("TO  "),
    KELD_COM_F_DATE = CP_FOURCC("DATE"),
    KELD_COM_F_MSTA = CP_FOURCC("MSTA"),        // a material's state
};

// A clip made in a record view or through the XML interface (a placeholder
// until its material comes) carries this flag.
constexpr uint32_t KELDCOM_CLIP_F_NEW = 0x4;

/* ---- a new clip ------------------------------------------------------------------------ */

// What a new clip's row holds.
struct KELD_COM_CLIP_ROW {
    const uint8_t *name;     // length-prefixed
    const uint8_t *number;   // length-prefixed; null: not written
    CPD duration;            // 'DURA'
    CPD maxDuration;         // 'OFFS'
    uint32_t flags;
    uint32_t in, out;        // 'FROM', 'TO  '
    CPT created;             // 'DATE'
};
// Writes the row into record 0 of the cursor's selection with these
// options of NTM_CURS_FIELD_SET_EXTENDED; 1 when every field was set (it
// stops at the first that was not).
int32_t KELD_COM_CLIP_ROW_SET(NTM_CURS *c, const KELD_COM_CLIP_ROW &row, uint32_t options);

/* ---- cursor steps ---------------------------------------------------------------------- */

// A turn on the content base: the number a turn's work is given, or
// KELD_COM_NO_TURN for a cursor that only reads. Every cursor names one.
enum class KELD_COM_TURN : uint32_t {};
constexpr KELD_COM_TURN KELD_COM_NO_TURN{0};

// Queues work for a turn of its own on the content base: it runs when the
// turn begins, with the turn's number (a synchronous write made there is
// one of the turn's), and the turn ends after it. A writer called at any
// moment goes through here: the turn current then may hold the base for
// many passes. 0 (reported with `what`) when no turn could be queued; work
// queued when the engine stops is dropped (KELDCOM_ROWS_TURNS_DROP).
int32_t KELDCOM_ROWS_TURN(const char *what, std::function<void(uint32_t number)> work);
// The turns still waiting, dropped without running (the engine's stop).
void KELDCOM_ROWS_TURNS_DROP(void);

// A local raw cursor on the table, bound to the turn (a cursor of no turn
// reads); null reported.
NTM_CURS *KELDCOM_ROWS_NEW(uint32_t table, KELD_COM_TURN turn);
// Queries the cursor at once for the rows whose field compares to value by
// the key type (field 0: every row); value is a length-prefixed text for a
// text field, else a native word. 1 done, 0 reported.
int32_t KELDCOM_ROWS_QUERY(NTM_CURS *c, uint32_t field, const void *value, uint16_t keyType);
// The same for a word-sized field equal to the value.
int32_t KELDCOM_ROWS_WHERE(NTM_CURS *c, uint32_t field, uint32_t value);
// A word of row i of the list (sel 0) or selection; 0 when it is not there.
uint32_t KELDCOM_ROWS_WORD(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t i);
// Copies row i of the list into a fresh one-record selection; 1 done.
int32_t KELDCOM_ROWS_SELECT(NTM_CURS *c, uint32_t i);
// Deletes the rows of these ids from the cursor's table at once (ids not
// there pass); the cursor's list and selection are used up. 1 done (also
// for none).
int32_t KELDCOM_ROWS_DELETE(NTM_CURS *c, const std::vector<uint32_t> &ids);
// A debug line of the engine with a code.
void KELDCOM_DEBUG_LINE(const char *text, const char *detail, int32_t code);
