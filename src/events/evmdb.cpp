/*
 * evmdb.cpp -- the event base 'KLDE': its one field list, made or mounted
 * and upgraded at start.
 *
 * KELDEVM_DB_INIT, in this order: the base object and its monitor's title
 * "-"; the tables of kTables mounted (gaining the fields marked added) or
 * made; SERV's DATA at its full size; the PLST table flags; the
 * relations; the byte-order conversion and the mount, by the application's
 * switches.
 */
#include "events/evmdb.h"

#include "app/appl.h"
#include "app/appl.h"
#include "content/comids.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"

namespace {

// Describes the event base as constant tables and builds it from them. KELDEVM_DB_INIT walks
// kTables and hands the one field list to the engine for each table, then walks kRelations in a
// second pass, so a change of layout is mostly a change of data here. servData steps in for a
// single field that a mounted table may hold at a smaller size. The finished base goes back to the
// caller, who disposes of it; failures after the base object exists are reported but do not stop
// the sequence.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// The engine's field types and flags by their numbers.
enum : uint16_t {
    // Short names that keep a row of kFields on one line; each is the engine's own constant.
    kRel = NTM_TYPE_RECID, kU32 = NTM_TYPE_ULONG, kHex = NTM_TYPE_HEX, kU16 = NTM_TYPE_USHORT,
    kT31 = NTM_TYPE_STR31, kT63 = NTM_TYPE_STR63, kT255 = NTM_TYPE_STR255, kData = NTM_TYPE_BLOB,
    kBool = NTM_TYPE_BOOL, kStamp = NTM_TYPE_CPT, kDur = NTM_TYPE_CPD,
};
// Flags are combined with | in a row of kFields. kKeep stands on the five relation fields of INGS,
// all of which point into other bases; relations into other bases elsewhere, such as PLEV's PROJ,
// do without it.
enum : uint32_t {
    kLocked = NTM_FIELD_F_LOCKED, kIdx = NTM_FIELD_F_INDEXED, kHook = NTM_FIELD_F_TEXT_HOOK,
    kEdit = NTM_FIELD_F_EDIT_HOOK, kSort = NTM_FIELD_F_DEFAULT_SORT, kKeep = NTM_FIELD_F_NO_RELATION_CHECK,
    kHidden = NTM_FIELD_F_HIDDEN,
};
// Goes in the last member of a kFields row. Rows that leave that member out get 0 there, so they
// do not count as added.
constexpr uint8_t kUp = NTM_FIELD_DEF_ADDED;

const char kTableError[] = "Cannot make a table of the event base";
// A Pascal string: the length byte 6, then six characters. The literal is split because E is a hex
// digit and would otherwise be read as part of the \x escape.
const uint8_t kBaseName[] = "\x06" "EVM DB";
constexpr uint32_t kContentBase = CP_FOURCC("KLDC"), kResourceBase = CP_FOURCC("KLDR"),
                   kAccessBase = CP_FOURCC("KLDA");
// Used both as a field code in kFields and as the field named in each relation that
// KELDEVM_DB_INIT creates.
constexpr uint32_t kName = T("NAME");
// T takes exactly four characters, so the two-letter code comes ready padded from the header.
constexpr uint32_t TO = KELDEVM_FIELD_TO;

// Rows of all tables share this list and are told apart by their first member. Only the three
// kData rows give a size. A field that an already existing base must gain needs kUp, and new rows
// go before the zero row, because servData stops at the first table id of 0.
const NTM_TABLE_FIELD_DEF kFields[] = {
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_NAME, "Description", kT63, 0, kLocked},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_MSTA, "Status", kRel, 0, kKeep | kIdx | kLocked},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_CLIP, "Clip", kRel, 0, kKeep | kIdx},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_SORC, "Source", kRel, 0, kKeep | kIdx},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_DEST, "Destination", kRel, 0, kKeep | kIdx},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_BOOL, "Automatic", kBool, 0, kIdx | kLocked},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_USER, "Intiating User", kRel, 0, kKeep | kIdx | kLocked},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_FROM, "Start", kStamp, 0, kSort | kIdx},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_TO, "Stop", kStamp, 0, kIdx},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_DESC, "Devices Involved", kT63, 0, kLocked},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_DATA, "Info", kData, KELD_EVM_INGS_DATA_SIZE, kHook},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_IDXX, "GroupID", kHex, 0, 0, kUp},

    {KELDEVM_TABLE_BCSC, T("BCCH"), "Station", kRel, 0, kIdx},
    {KELDEVM_TABLE_BCSC, T("PLST"), "Playlist", kRel, 0, kIdx},
    {KELDEVM_TABLE_BCSC, T("DATE"), "Time", kStamp, 0, kSort | kIdx},
    {KELDEVM_TABLE_BCSC, T("BOOL"), "Active", kBool, 0, 0},
    {KELDEVM_TABLE_BCSC, T("SCTP"), "Template", kRel, 0, kIdx, kUp},
    {KELDEVM_TABLE_BCSC, T("SERV"), "From Server", kRel, 0, kIdx, kUp},

    {KELDEVM_TABLE_STEV, T("SCTP"), "Template", kRel, 0, kIdx},
    {KELDEVM_TABLE_STEV, T("OFFS"), "Offset", kDur, 0, 0},
    {KELDEVM_TABLE_STEV, T("PLST"), "Sched Rundown", kRel, 0, kIdx},
    {KELDEVM_TABLE_STEV, T("SEEN"), "Copy Rundown", kBool, 0, 0},
    {KELDEVM_TABLE_STEV, T("NEXT"), "Sched Template", kRel, 0, kIdx},
    {KELDEVM_TABLE_STEV, kName, "Name Template", kT63, 0, 0, kUp},
    {KELDEVM_TABLE_STEV, T("NUMB"), "Number Template", kT63, 0, 0, kUp},

    {KELDEVM_TABLE_SCTP, kName, "Name", kT63, 0, kIdx},
    {KELDEVM_TABLE_SCTP, T("KIND"), "Kind", kU16, 0, kIdx},
    {KELDEVM_TABLE_SCTP, T("TIME"), "Time", kU32, 0, 0},
    {KELDEVM_TABLE_SCTP, T("DURA"), "Duration", kDur, 0, 0, kUp},

    {KELDEVM_TABLE_PLEV, T("PLST"), "Playlist", kRel, 0, kIdx},
    {KELDEVM_TABLE_PLEV, T("IDXx"), "Order", kU32, 0, kIdx},
    {KELDEVM_TABLE_PLEV, kName, "Name", kT63, 0, 0},
    {KELDEVM_TABLE_PLEV, T("FROM"), "In", kU32, 0, 0},
    {KELDEVM_TABLE_PLEV, TO, "Out", kU32, 0, 0},
    {KELDEVM_TABLE_PLEV, T("PROJ"), "Project", kRel, 0, 0},
    {KELDEVM_TABLE_PLEV, T("CLIP"), "Clip", kRel, 0, 0},
    {KELDEVM_TABLE_PLEV, T("SEEN"), "Copy Template", kBool, 0, 0, kUp},
    {KELDEVM_TABLE_PLEV, T("FLAG"), "Flags", kHex, 0, 0, kUp},
    {KELDEVM_TABLE_PLEV, T("FLAV"), "Channel", kU32, 0, 0, kUp},

    {KELDEVM_TABLE_PLST, kName, "Name", kT63, 0, kIdx},
    {KELDEVM_TABLE_PLST, T("NUMB"), "Number", kT63, 0, kIdx, kUp},
    {KELDEVM_TABLE_PLST, T("DURA"), "Duration", kDur, 0, 0, kUp},
    {KELDEVM_TABLE_PLST, T("DATE"), "Date", kStamp, 0, kIdx, kUp},
    {KELDEVM_TABLE_PLST, T("FLAG"), "Flags", kHex, 0, 0, kUp},
    {KELDEVM_TABLE_PLST, T("USER"), "Display", kU32, 0, kHook | kHidden, kUp},

    {KELDEVM_TABLE_BCCH, kName, "Name", kT63, 0, kIdx},
    {KELDEVM_TABLE_BCCH, T("SERV"), "Server", kRel, 0, kIdx},
    {KELDEVM_TABLE_BCCH, T("DATA"), "ID", kT63, 0, 0},

    {KELDEVM_TABLE_CMAP, T("SERV"), "Server", kRel, 0, kIdx},
    {KELDEVM_TABLE_CMAP, T("MCON"), "Container", kRel, 0, kIdx},
    {KELDEVM_TABLE_CMAP, T("DATA"), "URL", kT255, 0, 0},
    {KELDEVM_TABLE_CMAP, T("TYPE"), "Media Type", kT63, 0, 0, kUp},

    {KELDEVM_TABLE_SERV, kName, "Name", kT63, 0, kIdx},
    {KELDEVM_TABLE_SERV, T("DATA"), "Settings", kData, KELDEVM_SERV_DATA_SIZE, kHook | kEdit},
    {KELDEVM_TABLE_SERV, T("STAT"), "Active", kBool, 0, 0, kUp},

    {KELDEVM_TABLE_CORO, kName, "Name", kT31, 0, kIdx},
    {KELDEVM_TABLE_CORO, T("LOCA"), "Location", kRel, 0, kIdx},
    {KELDEVM_TABLE_CORO, T("DESC"), "Setup", kData, KELDEVM_CORO_DESC_SIZE, kHook | kEdit},
    {0, 0, nullptr, 0, 0, 0},
};

// The id ties a table to its rows in kFields; the name is handed to the engine along with it.
struct EvmTable {
    uint32_t table;
    const char *name;
};
// In the order they are mounted or made.
const EvmTable kTables[] = {
    {KELDEVM_TABLE_INGS, "Transcoding Schedule"}, {KELDEVM_TABLE_BCSC, "Schedules"},
    {KELDEVM_TABLE_STEV, "Schedule Template Events"}, {KELDEVM_TABLE_SCTP, "Schedule Templates"},
    {KELDEVM_TABLE_PLEV, "Playlist Event"}, {KELDEVM_TABLE_PLST, "Playlistje"},
    {KELDEVM_TABLE_BCCH, "Station"}, {KELDEVM_TABLE_CMAP, "Container Mapping"},
    {KELDEVM_TABLE_SERV, "Server"}, {KELDEVM_TABLE_CORO, "Control Rooms"},
};

// One link from a field of a table here to a table that may lie in another base.
struct EvmRelation {
    uint32_t table, field, related, base;   // base 0: this one
};
// PLEV's CLIP, for example, leads to the table CLIP of KLDC, while PLEV's PLST has base 0 and
// stays in this one. STEV's NEXT is the one row whose field code differs from its related table:
// it leads to another SCTP row.
const EvmRelation kRelations[] = {
    {KELDEVM_TABLE_PLEV, T("PLST"), T("PLST"), 0},
    {KELDEVM_TABLE_PLEV, T("PROJ"), T("PROJ"), kContentBase},
    {KELDEVM_TABLE_PLEV, T("CLIP"), T("CLIP"), kContentBase},
    {KELDEVM_TABLE_STEV, T("SCTP"), T("SCTP"), 0},
    {KELDEVM_TABLE_STEV, T("PLST"), T("PLST"), 0},
    {KELDEVM_TABLE_STEV, T("NEXT"), T("SCTP"), 0},
    {KELDEVM_TABLE_CMAP, T("SERV"), T("SERV"), 0},
    {KELDEVM_TABLE_CMAP, T("MCON"), T("MCON"), kContentBase},
    {KELDEVM_TABLE_BCCH, T("SERV"), T("SERV"), 0},
    {KELDEVM_TABLE_BCSC, T("BCCH"), T("BCCH"), 0},
    {KELDEVM_TABLE_BCSC, T("PLST"), T("PLST"), 0},
    {KELDEVM_TABLE_BCSC, T("SCTP"), T("SCTP"), 0},
    {KELDEVM_TABLE_BCSC, T("SERV"), T("SERV"), 0},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_MSTA, T("MSTA"), kContentBase},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_CLIP, T("CLIP"), kContentBase},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_SORC, T("SORC"), kResourceBase},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_DEST, T("DEST"), kResourceBase},
    {KELDEVM_TABLE_INGS, KELDEVM_INGS_F_USER, T("USER"), kAccessBase},
    {KELDEVM_TABLE_CORO, T("LOCA"), T("LOCA"), kResourceBase},
};

// PLST: bit 32 set, bits 8 and 256 cleared.
constexpr uint32_t kPlstFlagsSet = 32, kPlstFlagsMask = 32 | 8 | 256;

// Ends with a zero row, so a new table goes before it.
const KELDACM_TABLE_WRITE kStationWrites[] = {
    {KELDEVM_TABLE_SERV, KELDACM_WRITE_FULL},
    {KELDEVM_TABLE_CMAP, KELDACM_WRITE_FULL},
    {0, 0},
};

// SERV's DATA at its full size, also where an older base declared it smaller.
void servData(NTM_BASE *base)
{
    // Searches kFields rather than repeating the declaration, so type, size and flags have one
    // source and a new KELDEVM_SERV_DATA_SIZE reaches made and mounted tables alike.
    for (const NTM_TABLE_FIELD_DEF *f = kFields; f->table; f++) {
        if (f->table != KELDEVM_TABLE_SERV || f->field != T("DATA")) continue;
        uint8_t name[64];
        // The engine takes this name as a Pascal string, while kFields holds C strings.
        STR_C2P(f->name, name);
        if (!NTM_BASE_TABLE_ADD_FIELD(base, f->table, f->field, name, f->type, f->size, f->flags))
            CP_CORE_ERRORC("Cannot declare the servers' settings of the event base", -1, "EVM DB");
    }
}

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it, it
// would be private to this source.
const KELDACM_BASE_RULE gKELDEVM_DB_RULE = {KELD_EVM_BASE_ID, kStationWrites};

// Returns null only when there is no folder or no base object. A base that comes back may still
// have failed to mount, which is reported and not returned.
NTM_BASE *KELDEVM_DB_INIT(const CP_FSSPEC *folder)
{
    // A null folder skips the call and ends in the same report as a base that could not be made.
    NTM_BASE *base = folder ? NTM_BASE_NEW(folder, kBaseName, KELD_EVM_BASE_ID) : nullptr;
    if (!base) {
        CP_CORE_ERRORC("Cannot open the event base", -1, "EVM DB");
        return nullptr;
    }
    KELD_APPL_BASE_MONITOR_UNTITLED(base);
    for (const EvmTable &t : kTables) {
        const int32_t up = NTM_BASE_TABLE_UP(base, t.table, t.name, kFields, 0, kTableError);
        // A SERV table just made already has the full size from kFields, so only a mounted one is
        // declared again.
        if (t.table == KELDEVM_TABLE_SERV && (up & NTM_TABLE_UP_MOUNTED)) servData(base);
    }
    // The mask 296 names the bits that change and 32 their new value: flags of 9 (8 + 1) become
    // 33, as 8 goes, 32 comes and 1 lies outside the mask.
    NTM_BASE_TABLE_SET_FLAGS(base, KELDEVM_TABLE_PLST, kPlstFlagsSet, kPlstFlagsMask);
    // A separate pass, since tables refer to later ones: PLEV comes fifth in kTables and relates
    // to PLST, the sixth. By now every table of this base has been through the first loop.
    for (const EvmRelation &r : kRelations)
        NTM_BASE_TABLE_CREATE_RELATION(base, r.table, r.field, r.related, kName, r.base);
    // Comes before the mount, which then works on converted data.
    if (gKELD_CONVERT) NTM_BASE_CONVERT(base);
    if (!NTM_BASE_MOUNT_EXT(base, 0, gKELD_REINDEX)) CP_CORE_ERRORC("Cannot mount the event base", -1, "EVM DB");
    return base;
}
