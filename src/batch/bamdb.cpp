/*
 * bamdb.cpp -- the script base 'KLDB': its one field list, made or mounted
 * and upgraded at start (bamdb.h).
 */
#include "batch/bamdb.h"

#include "app/acmadmit.h"
#include "app/appl.h"
#include "core/msgqueue.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"

namespace {

// Takes a literal of exactly four characters and its zero; one of another length does not compile.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// Short names for the types and flags, to keep the rows of the field list on one line.
enum : uint16_t {
    kRel = NTM_TYPE_RECID, kS32 = NTM_TYPE_ULONG, kHex = NTM_TYPE_HEX, kU16 = NTM_TYPE_USHORT,
    kT63 = NTM_TYPE_STR63, kT255 = NTM_TYPE_STR255, kData = NTM_TYPE_BLOB, kBool = NTM_TYPE_BOOL,
    kStamp = NTM_TYPE_CPT,
};
enum : uint32_t {
    kHidden = NTM_FIELD_F_HIDDEN, kIdx = NTM_FIELD_F_INDEXED, kUnique = NTM_FIELD_F_UNIQUE,
    kEdit = NTM_FIELD_F_EDIT_HOOK, kHook = NTM_FIELD_F_TEXT_HOOK, kSort = NTM_FIELD_F_DEFAULT_SORT,
};
// Stands in the last column of the field list. Rows that leave the column out get 0 there.
constexpr uint8_t kUp = NTM_FIELD_DEF_ADDED;
constexpr uint32_t kSpec = KELDBAM_OBJECT_SPEC_SIZE;

const char kTableError[] = "Cannot make a table of the script base";
// A length-prefixed name: 6 is the number of characters that follow. The literal is split in two
// because B and A are hex digits and would otherwise be read as part of the escape.
const uint8_t kBaseName[] = "\x06" "BAM DB";
const char kWhere[] = "BAM DB";
constexpr uint32_t kContentBase = CP_FOURCC("KLDC"), kAccessBase = CP_FOURCC("KLDA");

// One list for the whole base, closed by a row of zeros; the first column says which table a field
// belongs to. A field code has no fixed meaning across tables: KELDBAM_F_DESC is a text in the
// scripts, the command number in the actions, a delay in the triggers and the event in the queue.
// In the two parent tables PBIN holds a parent project and PROJ a parent bin, so check the row
// before using a code.
const NTM_TABLE_FIELD_DEF kFields[] = {
    {KELDBAM_TABLE_IMPA, KELDBAM_F_NAME, "Script Name", kT63, 0, kIdx | kSort},
    {KELDBAM_TABLE_IMPA, KELDBAM_F_FLAG, "Flags", kHex, 0, kHidden | kHook},
    {KELDBAM_TABLE_IMPA, KELDBAM_F_DESC, "Description", kT255, 0, 0},

    {KELDBAM_TABLE_STEP, KELDBAM_F_NAME, "Script", kRel, 0, kIdx},
    {KELDBAM_TABLE_STEP, KELDBAM_F_DESC, "Command", kS32, 0, kHook | kEdit},
    {KELDBAM_TABLE_STEP, KELDBAM_F_TO, "Order", kU16, 0, kSort},
    {KELDBAM_TABLE_STEP, KELDBAM_F_DATA, "Command Setup", kData, KELDBAM_COMMAND_SETUP_SIZE, kHook | kEdit},
    {KELDBAM_TABLE_STEP, KELDBAM_F_FLAG, "Flags", kHex, 0, kHidden | kHook | kEdit},
    {KELDBAM_TABLE_STEP, KELDBAM_F_FROM, "Command Object", kData, kSpec, kHook | kEdit},
    {KELDBAM_TABLE_STEP, KELDBAM_F_STEP, "Parent", kRel, 0, kIdx, kUp},

    {KELDBAM_TABLE_BATR, KELDBAM_F_DATA, "Trigger Event", kU16, 0, kHook | kEdit},
    {KELDBAM_TABLE_BATR, KELDBAM_F_FLAG, "Trigger Object", kData, kSpec, kHook | kEdit},
    {KELDBAM_TABLE_BATR, KELDBAM_F_IMPA, "Script to Execute", kRel, 0, kIdx},
    {KELDBAM_TABLE_BATR, KELDBAM_F_DESC, "Execute Delay", kU16, 0, 0, kUp},

    {KELDBAM_TABLE_COFI, KELDBAM_F_DATE, "When", kStamp, 0, 0},
    {KELDBAM_TABLE_COFI, KELDBAM_F_FLAG, "Src Object", kData, kSpec, kHook | kEdit},
    {KELDBAM_TABLE_COFI, KELDBAM_F_DATA, "Dst Object", kData, kSpec, kHook | kEdit},
    {KELDBAM_TABLE_COFI, KELDBAM_F_IMPA, "Script to Execute", kRel, 0, kIdx},
    {KELDBAM_TABLE_COFI, KELDBAM_F_FROM, "Client ID", kHex, 0, 0},
    {KELDBAM_TABLE_COFI, KELDBAM_F_DESC, "Event", kU16, 0, kHook | kEdit},
    {KELDBAM_TABLE_COFI, KELDBAM_F_SEEN, "Data", kData, KELDBAM_TRIGGER_MAX_SIZE, 0},

    {KELDBAM_TABLE_CUNT, KELDBAM_F_NAME, "Name", kT63, 0, 0},
    {KELDBAM_TABLE_CUNT, KELDBAM_F_FROM, "Start", kS32, 0, 0},
    {KELDBAM_TABLE_CUNT, KELDBAM_F_TO, "Max", kS32, 0, 0},
    {KELDBAM_TABLE_CUNT, KELDBAM_F_DATA, "Current", kS32, 0, 0},

    {KELDBAM_TABLE_PROJ, KELDBAM_F_NAME, "Name", kT63, 0, kIdx | kUnique | kSort},
    {KELDBAM_TABLE_PROJ, KELDBAM_F_FLAG, "Properties", kHex, 0, kHook},
    {KELDBAM_TABLE_PROJ, T("USER"), "User", kRel, 0, kIdx},
    {KELDBAM_TABLE_PROJ, KELDBAM_F_DATE, "Flush Date", kStamp, 0, 0, kUp},
    {KELDBAM_TABLE_PROJ, T("TLIN"), "Default Timeline", kRel, 0, 0, kUp},
    {KELDBAM_TABLE_PROJ, KELDBAM_F_FROM, "Date", kStamp, 0, 0, kUp},

    {KELDBAM_TABLE_PBIN, KELDBAM_F_NAME, "Name", kT63, 0, kIdx | kSort},
    {KELDBAM_TABLE_PBIN, KELDBAM_F_FLAG, "Properties", kHex, 0, 0},

    {KELDBAM_TABLE_COBI, T("CLIP"), "Clip", kRel, 0, kIdx},
    {KELDBAM_TABLE_COBI, T("PBIN"), "Bin", kRel, 0, kIdx},
    {KELDBAM_TABLE_COBI, T("BOOL"), "Linked", kBool, 0, 0, kUp},

    {KELDBAM_TABLE_TLBI, T("TLIN"), "Timeline", kRel, 0, kIdx},
    {KELDBAM_TABLE_TLBI, T("PBIN"), "Bin", kRel, 0, kIdx},
    {KELDBAM_TABLE_TLBI, T("BOOL"), "Linked", kBool, 0, 0, kUp},

    {KELDBAM_TABLE_BIPR, T("PBIN"), "Bin", kRel, 0, kIdx},
    {KELDBAM_TABLE_BIPR, T("PROJ"), "Project", kRel, 0, kIdx},

    {KELDBAM_TABLE_PRPR, T("PBIN"), "Parent Project", kRel, 0, kIdx},
    {KELDBAM_TABLE_PRPR, T("PROJ"), "Project", kRel, 0, kIdx},

    {KELDBAM_TABLE_BIBI, T("PBIN"), "Bin", kRel, 0, kIdx},
    {KELDBAM_TABLE_BIBI, T("PROJ"), "Parent Bin", kRel, 0, kIdx},
    {0, 0, nullptr, 0, 0, 0},
};

// A table's code with the name it is given in the base.
struct BamTable {
    uint32_t table;
    const char *name;
};
// In the order they are mounted or made.
const BamTable kTables[] = {
    {KELDBAM_TABLE_IMPA, "Scripts"},         {KELDBAM_TABLE_STEP, "Script Actions"},
    {KELDBAM_TABLE_BATR, "Script Trigger"},  {KELDBAM_TABLE_COFI, "Scripts to Execute"},
    {KELDBAM_TABLE_CUNT, "Counters"},        {KELDBAM_TABLE_PROJ, "Projects"},
    {KELDBAM_TABLE_PBIN, "Bins"},            {KELDBAM_TABLE_COBI, "Clip-2-Bin"},
    {KELDBAM_TABLE_TLBI, "Timeline-2-Bin"},  {KELDBAM_TABLE_BIPR, "Bin-2-Project"},
    {KELDBAM_TABLE_PRPR, "Project-2-Project"}, {KELDBAM_TABLE_BIBI, "Bin-2-Bin"},
};

// Ties a field that holds a record id to the table the id belongs to. key names the field of the
// related table used for the relation, and base is given when that table lies in another base.
struct BamRelation {
    uint32_t table, field, related, key, base;   // base 0: this one
};
// The parent of an action is another action, whose KELDBAM_F_NAME holds a script's id and not a
// name. That relation therefore uses this key instead of kN.
constexpr uint32_t kN = KELDBAM_F_NAME, kRecordId = CP_FOURCC("NULL");
const BamRelation kRelations[] = {
    {KELDBAM_TABLE_COFI, KELDBAM_F_IMPA, KELDBAM_TABLE_IMPA, kN, 0},
    {KELDBAM_TABLE_STEP, KELDBAM_F_NAME, KELDBAM_TABLE_IMPA, kN, 0},
    {KELDBAM_TABLE_STEP, KELDBAM_F_STEP, KELDBAM_TABLE_STEP, kRecordId, 0},
    {KELDBAM_TABLE_BATR, KELDBAM_F_IMPA, KELDBAM_TABLE_IMPA, kN, 0},
    {KELDBAM_TABLE_PROJ, T("USER"), T("USER"), kN, kAccessBase},
    {KELDBAM_TABLE_PROJ, T("TLIN"), T("TLIN"), kN, kContentBase},
    {KELDBAM_TABLE_COBI, T("CLIP"), T("CLIP"), kN, kContentBase},
    {KELDBAM_TABLE_COBI, T("PBIN"), KELDBAM_TABLE_PBIN, kN, 0},
    {KELDBAM_TABLE_TLBI, T("TLIN"), T("TLIN"), kN, kContentBase},
    {KELDBAM_TABLE_TLBI, T("PBIN"), KELDBAM_TABLE_PBIN, kN, 0},
    {KELDBAM_TABLE_BIPR, T("PBIN"), KELDBAM_TABLE_PBIN, kN, 0},
    {KELDBAM_TABLE_BIPR, T("PROJ"), KELDBAM_TABLE_PROJ, kN, 0},
    {KELDBAM_TABLE_PRPR, T("PBIN"), KELDBAM_TABLE_PROJ, kN, 0},
    {KELDBAM_TABLE_PRPR, T("PROJ"), KELDBAM_TABLE_PROJ, kN, 0},
    {KELDBAM_TABLE_BIBI, T("PBIN"), KELDBAM_TABLE_PBIN, kN, 0},
    {KELDBAM_TABLE_BIBI, T("PROJ"), KELDBAM_TABLE_PBIN, kN, 0},
};

constexpr uint32_t kProjTableFlag = NTM_TABLE_F_EDIT_HOOK;   // 32

// Lists the tables that hold scripts, their actions and their triggers, closed by a row of zeros.
// A further table goes in before that row.
const KELDACM_TABLE_WRITE kStationWrites[] = {
    {KELDBAM_TABLE_IMPA, KELDACM_WRITE_FULL},
    {KELDBAM_TABLE_STEP, KELDACM_WRITE_FULL},
    {KELDBAM_TABLE_BATR, KELDACM_WRITE_FULL},
    {0, 0},
};

}  // namespace

// Ties the write list to the id that KELDBAM_DB_INIT gives the base.
const KELDACM_BASE_RULE gKELDBAM_DB_RULE = {KELD_BAM_BASE_ID, kStationWrites};

// Builds the layout first and mounts last: tables, flags and relations are declared on the opened
// base before the mount. Null is returned when there is no folder or the base cannot be opened. A
// failed mount is logged and the base still returned, so a non-null result does not prove that it
// is mounted.
NTM_BASE *KELDBAM_DB_INIT(const CP_FSSPEC *folder)
{
    NTM_BASE *base = folder ? NTM_BASE_NEW(folder, kBaseName, KELD_BAM_BASE_ID) : nullptr;
    if (!base) {
        CP_CORE_ERRORC("Cannot open the script base", -1, kWhere);
        return nullptr;
    }
    KELD_APPL_BASE_MONITOR_UNTITLED(base);
    // Each table gets the same complete field list, whose rows name their own table.
    for (const BamTable &t : kTables) NTM_BASE_TABLE_UP(base, t.table, t.name, kFields, 0, kTableError);
    NTM_BASE_TABLE_SET_FLAGS(base, KELDBAM_TABLE_PROJ, kProjTableFlag, kProjTableFlag);
    // Comes after the loop over the tables, because a relation may point to a table that stands
    // later in the list.
    for (const BamRelation &r : kRelations)
        NTM_BASE_TABLE_CREATE_RELATION(base, r.table, r.field, r.related, r.key, r.base);
    // Converting is done on request and before the mount; reindexing is part of the mount call.
    if (gKELD_CONVERT) NTM_BASE_CONVERT(base);
    if (!NTM_BASE_MOUNT_EXT(base, 0, gKELD_REINDEX)) CP_CORE_ERRORC("Cannot mount the script base", -1, kWhere);
    return base;
}

// Deletes the records with these ids; 1 is success and 0 failure. An empty list succeeds even
// without a cursor, since it is tested first. The cursor's two lists, 0 for fetched records and 1
// for the selection, are both overwritten, so the caller must not keep anything in them.
int32_t KELDBAM_DB_DELETE(NTM_CURS *c, const std::vector<uint32_t> &ids)
{
    if (ids.empty()) return 1;
    if (!c) return 0;
    NTM_CURS_DATA_DISPOSE(c, 0);   // the fetch adds to the list
    if (!NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0)) return 0;
    // None of the ids exists any more, so the goal is already reached and this counts as success.
    if (!NTM_CURS_RECORD_COUNT(c, 0)) return 1;
    // Emptied so that the delete takes just the records fetched here and not a selection left by
    // earlier use.
    NTM_CURS_DATA_DISPOSE(c, 1);
    return NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1) ? 1 : 0;
}
