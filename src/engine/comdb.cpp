/*
 * comdb.cpp -- the content base: its schema, made or mounted and upgraded
 * at start, the material status rows and the clean-up of client bins.
 *
 * Start (KELDCOM_DB_INIT), in this order:
 *  1. the base object; 2. the field hooks and triggers; the monitor's
 *     title "-";
 *  3. the tables of kTables mounted (gaining the fields marked added that
 *     they lack) or made (then their cache settings, and the word index's
 *     table flags); PROJ keeps its root bin and default timeline when
 *     those go, also on a base made before they were marked so;
 *  4. the relations; 5. the table flags of every start;
 *  6. the graphics templates' two tables and their relation;
 *  7. the byte-order conversion and 8. the mount, by the application's
 *     flags; 9. the fixed rows and the clean-up of every client's bins.
 */
#include "engine/comdb.h"

#include <cstdio>
#include <iterator>

#include "app/acmadmit.h"
#include "app/appl.h"
#include "app/rem.h"
#include "app/sysmess.h"
#include "content/comhooks.h"
#include "content/comrows.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "db/table.h"
#include "db/tabledef.h"

namespace {

// The parameter is a reference to exactly five chars, four letters and the closing NUL, so a name
// of another length does not compile. Short codes are padded with spaces, as "TO  " and "ID  " are
// in the rows below. Being constexpr, it serves in the static tables and in comparisons alike.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// Short type names that keep a field on one row of kFields. Only kData rows give a byte size in
// the fifth column (the material's "Selection" 32, its "Filesize" 8); every other type has 0
// there.
enum : uint16_t {
    kRel = NTM_TYPE_RECID, kU32 = NTM_TYPE_ULONG, kCode = NTM_TYPE_HEX, kU16 = NTM_TYPE_USHORT,
    kI32 = NTM_TYPE_LONG, kFloat = NTM_TYPE_FLOAT, kT15 = NTM_TYPE_STR15, kT31 = NTM_TYPE_STR31,
    kT63 = NTM_TYPE_STR63, kT255 = NTM_TYPE_STR255, kAdr = NTM_TYPE_ADDRESS, kData = NTM_TYPE_BLOB,
    kBool = NTM_TYPE_BOOL, kTc = NTM_TYPE_TIME, kStamp = NTM_TYPE_CPT, kDur = NTM_TYPE_CPD,
    kCont = NTM_TYPE_CONTAINER,
};
// Field flags, joined with | in the sixth column. kKeep decides what a delete does along a
// relation: INBI 'PBIN' lacks it, so an item link goes with its bin, while CLIP 'MEDI' has it, so
// a clip outlives its base material. Check this flag first when adding a kRel field.
enum : uint32_t {
    kHidden = NTM_FIELD_F_HIDDEN, kLocked = NTM_FIELD_F_LOCKED, kIdx = NTM_FIELD_F_INDEXED,
    kEdit = NTM_FIELD_F_EDIT_HOOK, kHook = NTM_FIELD_F_TEXT_HOOK, kSort = NTM_FIELD_F_DEFAULT_SORT,
    kKeep = NTM_FIELD_F_NO_RELATION_CHECK, kFixed = NTM_FIELD_F_SYSTEM, kLengthFirst = NTM_FIELD_F_LENGTH_FIRST,
    kCase = NTM_FIELD_F_CASE,
};
// Goes in the last column, which reads as zero when a row leaves it out. A field added to a table
// that bases in use already have needs this mark, or those bases do not gain it when the table is
// mounted.
constexpr uint8_t kUp = NTM_FIELD_DEF_ADDED;

const char kLocation[] = "KELD COM";
const char kTableError[] = "Cannot make a table of the content base";
// Length-prefixed: the first byte, 6, counts the letters of "COM DB". The literal is in two pieces
// because a \x escape takes every hex digit that follows: written as one, "\x06COM DB" would read
// the C as a digit and give the byte 0x6C.
const uint8_t kBaseName[] = "\x06" "COM DB";
// The bases behind relations that leave this one. FLAV, LOCA, COMP, TRCK, COMO and PROP are looked
// up in the resource base, USER in the access base; kRelations names them by these ids in its last
// column.
constexpr uint32_t kResourceBase = CP_FOURCC("KLDR"), kAccessBase = CP_FOURCC("KLDA");
// kName is the key shown by most relations as well as the status row's title. kUser is used on the
// bins, where the field holds the id of the client a bin belongs to; in PROJ the same code is a
// relation to a user instead.
constexpr uint32_t kName = KELD_COM_F_NAME, kDesc = CP_FOURCC("DESC"), kUser = CP_FOURCC("USER");

// Only the code and the title of a table. Its columns are the rows of kFields that start with the
// same code, so a new table needs an entry here and its rows there.
struct ComTable {
    uint32_t table;
    const char *name;
};
// In the order they are mounted or made; the graphics templates' two last.
const ComTable kTables[] = {
    {T("WCAP"), "News Feeds"},
    {T("THID"), "Thing Keys"},
    {T("XMLI"), "XML Import"},
    {T("MATD"), "Referenced Files"},
    {T("MATL"), "References"},
    {T("MCON"), "Containers"},
    {T("MEDI"), "Materials"},
    {T("MADE"), "Stuff To Delete"},
    {T("CLIP"), "Clips"},
    {T("COME"), "Clip-2-Material"},
    {T("CLMO"), "Clip-2-Modifier"},
    {T("MARK"), "Markers"},
    {T("PLNK"), "Thing Properties"},
    {T("MSTA"), "Material Status"},
    {T("TLIN"), "Timelines"},
    {T("TLTR"), "TimelineTrack"},
    {T("TLTC"), "TimelineTrackContent"},
    {T("TLTM"), "TimelineTrackMaterial"},
    {T("MCPX"), "Auto Material-2-Proxy"},
    {T("PRIT"), "Project Items"},
    {T("PROJ"), "Projects"},
    {T("FLTV"), "Filter Values"},
    {T("FLTR"), "Filters"},
    {T("PBIN"), "Bins"},
    {T("INBI"), "Item-2-Bin"},
    {T("WORD"), "Words"},
    {T("W2IT"), "Word-2-Item"},
    {T("NWFT"), "New From Template"},
};
// Kept apart from kTables because they come up after the other tables' relations and flags. A tag
// refers to a template, so both tables are brought up before kTemplateRelation is declared.
const ComTable kTemplates[] = {{T("GS_3"), "Tags"}, {T("GS_2"), "Templates"}};

// Fields of every table in their order; those marked added are appended
// to a mounted table of an older layout that lacks them. The material's
// flags came to older bases without their flags.
const NTM_TABLE_FIELD_DEF kFields[] = {
    // News feeds.
    {T("WCAP"), T("NAME"), "Name", kT63, 0, 0},
    {T("WCAP"), T("STAT"), "Enabled", kBool, 0, 0},
    {T("WCAP"), T("TYPE"), "Feed Type", kU16, 0, 0},
    {T("WCAP"), T("MCON"), "Container", kRel, 0, kIdx},
    {T("WCAP"), T("FNAM"), "Filename Format", kT63, 0, 0},
    {T("WCAP"), T("TIME"), "File Duration", kDur, 0, 0},
    {T("WCAP"), T("SRCE"), "URL", kT255, 0, 0},
    {T("WCAP"), T("LOCA"), "Address", kAdr, 0, 0, kUp},
    {T("WCAP"), T("DEST"), "Destination", kRel, 0, kIdx, kUp},
    {T("WCAP"), T("SORC"), "Source", kRel, 0, kIdx, kUp},
    // Thing keys.
    {T("THID"), T("FLAV"), "Thing", kU32, 0, kHook},
    {T("THID"), T("ID  "), "ThingID", kCode, 0, kIdx},
    {T("THID"), T("SERV"), "Server", kCode, 0, kIdx},
    {T("THID"), T("TEXT"), "Key", kT255, 0, kIdx},
    {T("THID"), T("FLAG"), "Flags", kCode, 0, 0},
    {T("THID"), T("TO  "), "Counter", kU16, 0, 0, kUp},
    {T("THID"), T("NUMB"), "Key32", kCode, 0, kIdx, kUp},
    {T("THID"), T("BOOL"), "Dirty", kBool, 0, 0, kUp},
    {T("THID"), T("FREE"), "Deleted", kBool, 0, 0, kUp},
    // XML import.
    {T("XMLI"), T("NAME"), "Name", kT63, 0, 0},
    {T("XMLI"), T("PATH"), "Folder", kData, KELDCOM_PATH_SIZE, kEdit | kHook},
    {T("XMLI"), T("DATA"), "Mapping File", kData, KELDCOM_PATH_SIZE, kEdit | kHook},
    {T("XMLI"), T("FLAG"), "Flags", kCode, 0, kEdit | kHook},
    // Referenced files.
    {T("MATD"), T("FNAM"), "Filename", kT63, 0, kIdx},
    {T("MATD"), T("MCON"), "Container", kRel, 0, kIdx},
    {T("MATD"), T("FLAG"), "Refcount", kU32, 0, kIdx},
    {T("MATD"), T("DATA"), "Path", kData, KELDCOM_PATH_SIZE, kEdit | kHook},
    {T("MATD"), T("PRFS"), "Flags", kCode, 0, kEdit | kHook, kUp},
    // References.
    {T("MATL"), T("MATD"), "Linked", kRel, 0, kIdx},
    {T("MATL"), T("FLAV"), "Thing", kRel, 0, kIdx | kHook},
    {T("MATL"), T("LOCA"), "ThingID", kRel, 0, kIdx},
    // Containers.
    {T("MCON"), T("NAME"), "Name", kT63, 0, kIdx | kSort},
    {T("MCON"), T("FLAV"), "Format", kRel, 0, kIdx | kKeep},
    {T("MCON"), T("LOCA"), "Location", kRel, 0, kIdx},
    {T("MCON"), T("KIND"), "Kind", kU16, 0, kIdx | kHook},
    {T("MCON"), T("DURA"), "Duration", kDur, 0, 0},
    {T("MCON"), T("FREE"), "Used Space", kFloat, 0, kLocked},
    {T("MCON"), T("DESC"), "Description", kT63, 0, 0},
    {T("MCON"), T("DATA"), "Dirserver Info", kData, KELDCOM_DIRSERVER_INFO_SIZE, kEdit | kHook},
    {T("MCON"), T("MREF"), "Barcode", kData, KELDCOM_BARCODE_SIZE, kEdit | kHook, kUp},
    {T("MCON"), T("FLAG"), "Flags", kCode, 0, kIdx | kEdit | kHook},
    {T("MCON"), T("MCON"), "Parent", kRel, 0, kIdx, kUp},
    {T("MCON"), T("PRFS"), "Auto Purge", kData, KELDCOM_AUTO_PURGE_SIZE, kHook, kUp},
    // Materials.
    {T("MEDI"), T("NAME"), "Name", kT63, 0, kIdx | kSort},
    {T("MEDI"), T("MCON"), "Container", kRel, 0, kLocked | kIdx},
    {T("MEDI"), T("FLAV"), "Format", kRel, 0, kIdx | kKeep},
    {T("MEDI"), T("MSTA"), "Status", kRel, 0, kIdx | kKeep},
    {T("MEDI"), T("KIND"), "Kind", kU16, 0, kLocked | kHook},
    {T("MEDI"), T("DURA"), "Duration", kDur, 0, kLocked},
    {T("MEDI"), T("TRIM"), "Selection", kData, 32, kEdit | kHook},
    {T("MEDI"), T("SIZE"), "Filesize", kData, 8, kLocked | kHook},
    {T("MEDI"), T("DATE"), "Mod. Date", kStamp, 0, kLocked},
    {T("MEDI"), T("MEDI"), "Master", kRel, 0, kIdx | kKeep},
    {T("MEDI"), T("FNAM"), "Filename", kT63, 0, kLocked | kIdx},
    {T("MEDI"), T("BAWI"), "Bandwith bps", kU32, 0, kLocked},
    {T("MEDI"), T("DATA"), "Data", kCont, 0, kLocked},
    {T("MEDI"), T("FROM"), "Transcoding Due", kStamp, 0, 0},
    {T("MEDI"), T("TO  "), "Transcoding Finished", kStamp, 0, 0},
    {T("MEDI"), T("DESC"), "Transcoding Devices", kT63, 0, 0, kUp},
    {T("MEDI"), T("FLAG"), "Flags", kCode, 0, kHook, NTM_FIELD_DEF_ADDED_BARE},
    {T("MEDI"), T("TYPE"), "Filestructure", kCode, 0, kHook, kUp},
    {T("MEDI"), T("STYP"), "Proxy Setting", kCode, 0, kHook, kUp},
    {T("MEDI"), T("USER"), "Display", kU32, 0, kHidden | kHook, kUp},
    // Things queued for deletion.
    {T("MADE"), T("NAME"), "Name", kT63, 0, kSort},
    {T("MADE"), T("FLAV"), "Thing", kCode, 0, kIdx | kHook},
    {T("MADE"), T("FROM"), "ThingID", kCode, 0, kIdx},
    // Clips.
    {T("CLIP"), T("NAME"), "Name", kT63, 0, kIdx | kSort},
    {T("CLIP"), T("NUMB"), "Number", kT15, 0, kIdx | kLengthFirst},
    {T("CLIP"), T("DURA"), "Duration", kDur, 0, kIdx},
    {T("CLIP"), T("OFFS"), "Max Duration", kDur, 0, 0},
    {T("CLIP"), T("FLAG"), "Flags", kCode, 0, kHook},
    {T("CLIP"), T("MEDI"), "Base Material", kRel, 0, kIdx | kKeep},
    {T("CLIP"), T("FROM"), "Trim In", kU32, 0, 0},
    {T("CLIP"), T("TO  "), "Trim Out", kU32, 0, 0},
    {T("CLIP"), T("DATE"), "Date", kStamp, 0, kIdx, kUp},
    {T("CLIP"), T("IDXx"), "Playout ClipID", kCode, 0, kHidden | kLocked, kUp},
    {T("CLIP"), T("SEEN"), "Analyse", kU16, 0, kHidden | kIdx | kHook, kUp},
    {T("CLIP"), T("KIND"), "Kind", kU16, 0, kHidden | kIdx | kHook, kUp},
    {T("CLIP"), T("USER"), "Display", kU32, 0, kHidden | kHook, kUp},
    // Clip components.
    {T("COME"), T("CLIP"), "Clip", kRel, 0, kIdx | kSort},
    {T("COME"), T("MEDI"), "Material", kRel, 0, kIdx},
    {T("COME"), T("COMP"), "Component", kRel, 0, kIdx},
    {T("COME"), T("TRCK"), "Material Track", kRel, 0, kIdx},
    {T("COME"), T("OFFS"), "Offset in Material", kI32, 0, 0},
    {T("COME"), T("TRIM"), "Offset in Clip", kU32, 0, 0},
    {T("COME"), T("SIZE"), "Length in Material", kU32, 0, 0, kUp},
    // Clip modifiers.
    {T("CLMO"), T("CLIP"), "Clip", kRel, 0, kIdx | kSort},
    {T("CLMO"), T("MEDI"), "Material", kRel, 0, kIdx},
    {T("CLMO"), T("COMP"), "Component", kRel, 0, kIdx},
    {T("CLMO"), T("TRCK"), "Material Track", kRel, 0, kIdx},
    {T("CLMO"), T("COMO"), "Modifier", kRel, 0, kIdx},
    {T("CLMO"), T("OFFS"), "Gain", kFloat, 0, 0},
    {T("CLMO"), T("TRIM"), "Offset in Clip", kU32, 0, 0},
    // Markers.
    {T("MARK"), T("CLIP"), "Clip", kRel, 0, kIdx},
    {T("MARK"), T("DATE"), "TC", kTc, 0, kSort},
    {T("MARK"), T("NAME"), "Remark", kT63, 0, 0},
    {T("MARK"), T("TYPE"), "Type", kU16, 0, kEdit | kHook, kUp},
    {T("MARK"), T("FLAG"), "Flags", kU32, 0, kEdit | kHook, kUp},
    {T("MARK"), T("OFFS"), "Absolute TC", kTc, 0, 0, kUp},
    {T("MARK"), T("SRCE"), "Sub Clip", kRel, 0, kIdx, kUp},
    {T("MARK"), T("USER"), "Display", kU32, 0, kHidden | kHook, kUp},
    // Thing properties.
    {T("PLNK"), T("PROP"), "Property", kRel, 0, kIdx},
    {T("PLNK"), T("FLAV"), "MainThingType", kCode, 0, kIdx | kHook},
    {T("PLNK"), T("FROM"), "MainThingID", kCode, 0, kIdx},
    {T("PLNK"), T("TYPE"), "SecondThingType", kCode, 0, kHook},
    {T("PLNK"), T("TO  "), "SecondThingID", kCode, 0, 0},
    {T("PLNK"), T("IDXx"), "Data Index", kT255, 0, kIdx},
    {T("PLNK"), T("DATA"), "Data", kCont, 0, 0},
    {T("PLNK"), T("NUMB"), "Compare", kStamp, 0, kIdx, kUp},
    // Material status.
    {T("MSTA"), T("NAME"), "Status", kT63, 0, kIdx | kSort},
    {T("MSTA"), T("DESC"), "Description", kT255, 0, 0},
    // Timelines.
    {T("TLIN"), T("NAME"), "Name", kT63, 0, kIdx | kSort},
    {T("TLIN"), T("DURA"), "Duration", kDur, 0, 0},
    {T("TLIN"), T("DESC"), "Description", kT255, 0, 0},
    {T("TLIN"), T("FLAG"), "Flags", kCode, 0, kHook},
    {T("TLIN"), T("CLIP"), "Flattened Clip", kRel, 0, kIdx | kKeep},
    {T("TLIN"), T("DATS"), "RVP Data", kData, KELDCOM_RVP_DATA_SIZE, 0, kUp},
    {T("TLIN"), T("PRFS"), "Preferences", kData, KELDCOM_TL_PREFS_SIZE, 0, kUp},
    {T("TLIN"), T("USER"), "Display", kU32, 0, kHidden | kHook, kUp},
    // Timeline tracks.
    {T("TLTR"), T("TLIN"), "Timeline", kRel, 0, kIdx},
    {T("TLTR"), T("COMP"), "Destination Component", kRel, 0, kIdx},
    {T("TLTR"), T("FLAG"), "Flags", kCode, 0, kHook},
    {T("TLTR"), T("NAME"), "Auto Desc", kT31, 0, kIdx},
    // Track segments.
    {T("TLTC"), T("TLTR"), "TimelineTrack", kRel, 0, kIdx},
    {T("TLTC"), T("TLTM"), "TimelineTrackMaterial", kRel, 0, kIdx},
    {T("TLTC"), T("OFFS"), "Offset in Track", kDur, 0, 0},
    {T("TLTC"), T("DURA"), "Duration", kDur, 0, 0},
    {T("TLTC"), T("SIZE"), "Max Duration", kDur, 0, 0},
    {T("TLTC"), T("NAME"), "Name", kT63, 0, 0},
    {T("TLTC"), T("FLAG"), "Flags", kCode, 0, kHook},
    {T("TLTC"), T("ID  "), "GroupID", kU32, 0, kIdx},
    {T("TLTC"), T("RATE"), "Playback Rate", kFloat, 0, 0},
    // Segment sources.
    {T("TLTM"), T("CLIP"), "Source Clip", kRel, 0, kIdx},
    {T("TLTM"), T("TLIN"), "Source Timeline", kRel, 0, kIdx},
    {T("TLTM"), T("TLTE"), "Source Effect", kRel, 0, kIdx},
    {T("TLTM"), T("COMP"), "Source Component", kRel, 0, kIdx},
    {T("TLTM"), T("OFFS"), "Source Offset", kFloat, 0, 0},
    {T("TLTM"), T("NAME"), "Auto Desc", kT31, 0, kIdx},
    // Proxy rules.
    {T("MCPX"), T("MCON"), "Trigger Container", kRel, 0, kIdx},
    {T("MCPX"), T("TO  "), "Proxy Container", kRel, 0, kIdx},
    {T("MCPX"), T("FLAV"), "Material Flavor", kRel, 0, kIdx},
    {T("MCPX"), T("MSTA"), "Status", kRel, 0, kIdx | kKeep},
    {T("MCPX"), T("FLAG"), "Flags", kCode, 0, kHook},
    {T("MCPX"), T("DURA"), "Delay (Sec)", kU32, 0, 0, kUp},
    {T("MCPX"), T("PXYT"), "Proxy Setting", kRel, 0, kEdit, kUp},
    // Project items.
    {T("PRIT"), T("PROJ"), "Project", kRel, 0, kIdx},
    {T("PRIT"), T("CLIP"), "Clip", kRel, 0, kIdx},
    {T("PRIT"), T("IDXx"), "Order", kU32, 0, 0},
    {T("PRIT"), T("FLAG"), "Flags", kCode, 0, 0, kUp},
    {T("PRIT"), T("NAME"), "Slug", kT63, 0, 0, kUp},
    {T("PRIT"), T("ID  "), "ItemID", kU32, 0, 0, kUp},
    {T("PRIT"), T("FLAV"), "Channel", kU32, 0, 0, kUp},
    // Projects.
    {T("PROJ"), T("NAME"), "Name", kT63, 0, kIdx | kSort},
    {T("PROJ"), T("FLAG"), "Properties", kCode, 0, kHook},
    {T("PROJ"), T("USER"), "User", kRel, 0, kIdx},
    {T("PROJ"), T("PBIN"), "Root Bin", kRel, 0, kIdx | kKeep},
    {T("PROJ"), T("DATE"), "Flush Date", kStamp, 0, 0},
    {T("PROJ"), T("TLIN"), "Default Timeline", kRel, 0, kIdx | kKeep},
    {T("PROJ"), T("FROM"), "Date", kStamp, 0, kIdx, kUp},
    {T("PROJ"), T("DURA"), "Duration", kDur, 0, 0, kUp},
    {T("PROJ"), T("CLIP"), "Final Version", kRel, 0, kIdx | kKeep, kUp},
    {T("PROJ"), T("COLO"), "Display", kU32, 0, kHidden | kHook, kUp},
    // Filter values.
    {T("FLTV"), T("FLTR"), "Filter", kRel, 0, kIdx},
    {T("FLTV"), T("DATA"), "Value", kT63, 0, 0},
    // Filters.
    {T("FLTR"), T("PBIN"), "Bin", kRel, 0, kIdx},
    {T("FLTR"), T("PROP"), "Prop", kU32, 0, 0},
    {T("FLTR"), T("MODE"), "Match", kU16, 0, kHook},
    {T("FLTR"), T("DATS"), "Date Calc", kU16, 0, kHook, kUp},
    {T("FLTR"), T("FROM"), "Val1", kData, 64, 0},
    {T("FLTR"), T("TO  "), "Val2", kData, 64, 0},
    {T("FLTR"), T("IDXx"), "Index", kU16, 0, 0, kUp},
    {T("FLTR"), T("FLAG"), "Flags", kCode, 0, 0, kUp},
    {T("FLTR"), T("FLTR"), "Form Filter", kCode, 0, 0, kUp},
    // Bins.
    {T("PBIN"), T("NAME"), "Name", kT63, 0, kIdx | kSort},
    {T("PBIN"), T("FLAG"), "Properties", kCode, 0, 0},
    {T("PBIN"), T("TYPE"), "Type", kU32, 0, 0},
    {T("PBIN"), T("DATA"), "Settings", kData, KELDCOM_BIN_SETTINGS_SIZE, 0},
    {T("PBIN"), T("PBIN"), "Parent Bin", kRel, 0, kIdx},
    {T("PBIN"), T("PROJ"), "Project", kRel, 0, kIdx, kUp},
    {T("PBIN"), T("IDXx"), "Index", kU16, 0, 0, kUp},
    {T("PBIN"), T("USER"), "ClientID", kCode, 0, kIdx, kUp},
    // Item links.
    {T("INBI"), T("ID  "), "Item", kRel, 0, kIdx},
    {T("INBI"), T("PBIN"), "Bin", kRel, 0, kIdx},
    {T("INBI"), T("TYPE"), "Type", kU32, 0, 0},
    {T("INBI"), T("BOOL"), "Linked", kBool, 0, 0},
    {T("INBI"), T("USER"), "Display", kU32, 0, kHidden | kHook, kUp},
    // The word index.
    {T("WORD"), T("NAME"), "Word", kT63, 0, kCase | kLocked | kIdx},
    {T("WORD"), T("TYPE"), "Type", kU16, 0, kEdit | kHook},
    {T("W2IT"), T("WORD"), "Word", kRel, 0, kLocked | kIdx},
    {T("W2IT"), T("ID  "), "Item", kRel, 0, kLocked | kIdx},
    {T("W2IT"), T("TYPE"), "Item Type", kU32, 0, kLocked},
    {T("W2IT"), T("KIND"), "Indexed Record", kRel, 0, kLocked | kIdx},
    {T("W2IT"), T("STYP"), "Indexed Record Type", kU32, 0, kLocked},
    // Templates for new things.
    {T("NWFT"), T("ID  "), "Thing ID", kCode, 0, 0},
    {T("NWFT"), T("TYPE"), "Thing Type", kCode, 0, 0},
    {T("NWFT"), T("NAME"), "Name", kT63, 0, 0},
    // Graphics templates and their tags.
    {T("GS_3"), T("GSC1"), "Template", kRel, 0, kFixed | kIdx},
    {T("GS_3"), T("GSC2"), "Name", kT63, 0, kFixed},
    {T("GS_2"), T("GSB1"), "Name", kT63, 0, kFixed | kIdx},
    {T("GS_2"), T("GSB2"), "Description", kT255, 0, kFixed},
    {T("GS_2"), T("GSB3"), "Thumbnail", kCont, 0, kFixed},
    {T("GS_2"), T("GSB4"), "Category", kT63, 0, kFixed, kUp},
    {T("GS_2"), T("GSB5"), "Order", kU32, 0, kFixed, kUp},
    {0, 0, nullptr, 0, 0, 0},
};

// (table, field) shows the related table's key field in its place; base 0
// this base. 'NULL' shows the related record's id.
struct ComRelation {
    // As an example, {MARK, SRCE, CLIP, NAME, 0} makes a marker's "Sub Clip" field, which holds a
    // clip's id, show that clip's name. The field and the related table may have different codes,
    // as here.
    uint32_t table, field, related, key, base;
};
// The key is not 'NAME' where the related table has no such field: MATL shows the file name of
// MATD, and FLTV the id of its filter. Together with the missing kKeep flags these rows carry a
// delete onward: a bin takes its sub-bins, INBI links and FLTR rows, and each filter its FLTV
// values. Not every kRel field has a row; the 'ID  ' of INBI and of W2IT, for instance, is tied to
// no single table.
const ComRelation kRelations[] = {
    {T("WCAP"), T("MCON"), T("MCON"), kName, 0},
    {T("MATD"), T("MCON"), T("MCON"), kName, 0},
    {T("MATL"), T("MATD"), T("MATD"), T("FNAM"), 0},
    {T("MCON"), T("FLAV"), T("FLAV"), kName, kResourceBase},
    {T("MCON"), T("LOCA"), T("LOCA"), kName, kResourceBase},
    {T("MCON"), T("MCON"), T("MCON"), kName, 0},
    {T("MEDI"), T("MCON"), T("MCON"), kName, 0},
    {T("MEDI"), T("FLAV"), T("FLAV"), kName, kResourceBase},
    {T("MEDI"), T("MSTA"), T("MSTA"), kName, 0},
    {T("MEDI"), T("MEDI"), T("MEDI"), kName, 0},
    {T("CLIP"), T("MEDI"), T("MEDI"), kName, 0},
    {T("COME"), T("CLIP"), T("CLIP"), kName, 0},
    {T("COME"), T("MEDI"), T("MEDI"), kName, 0},
    {T("COME"), T("COMP"), T("COMP"), kName, kResourceBase},
    {T("COME"), T("TRCK"), T("TRCK"), kName, kResourceBase},
    {T("CLMO"), T("CLIP"), T("CLIP"), kName, 0},
    {T("CLMO"), T("MEDI"), T("MEDI"), kName, 0},
    {T("CLMO"), T("COMP"), T("COMP"), kName, kResourceBase},
    {T("CLMO"), T("TRCK"), T("TRCK"), kName, kResourceBase},
    {T("CLMO"), T("COMO"), T("COMO"), kName, kResourceBase},
    {T("MARK"), T("CLIP"), T("CLIP"), kName, 0},
    {T("MARK"), T("SRCE"), T("CLIP"), kName, 0},
    {T("PLNK"), T("PROP"), T("PROP"), kName, kResourceBase},
    {T("TLIN"), T("CLIP"), T("CLIP"), kName, 0},
    {T("TLTR"), T("TLIN"), T("TLIN"), kName, 0},
    {T("TLTR"), T("COMP"), T("COMP"), kName, kResourceBase},
    {T("TLTC"), T("TLTR"), T("TLTR"), kName, 0},
    {T("TLTC"), T("TLTM"), T("TLTM"), kName, 0},
    {T("TLTM"), T("CLIP"), T("CLIP"), kName, 0},
    {T("TLTM"), T("TLIN"), T("TLIN"), kName, 0},
    {T("TLTM"), T("COMP"), T("COMP"), kName, kResourceBase},
    {T("MCPX"), T("MCON"), T("MCON"), kName, 0},
    {T("MCPX"), T("TO  "), T("MCON"), kName, 0},
    {T("MCPX"), T("FLAV"), T("FLAV"), kName, kResourceBase},
    {T("MCPX"), T("MSTA"), T("MSTA"), kName, 0},
    {T("PRIT"), T("PROJ"), T("PROJ"), kName, 0},
    {T("PRIT"), T("CLIP"), T("CLIP"), kName, 0},
    {T("PROJ"), T("USER"), T("USER"), kName, kAccessBase},
    {T("PROJ"), T("PBIN"), T("PBIN"), kName, 0},
    {T("PROJ"), T("TLIN"), T("TLIN"), kName, 0},
    {T("PROJ"), T("CLIP"), T("CLIP"), kName, 0},
    {T("FLTV"), T("FLTR"), T("FLTR"), NTM_HEADER_ID, 0},
    {T("FLTR"), T("PBIN"), T("PBIN"), kName, 0},
    {T("PBIN"), T("PBIN"), T("PBIN"), kName, 0},
    {T("PBIN"), T("PROJ"), T("PROJ"), kName, 0},
    {T("INBI"), T("PBIN"), T("PBIN"), kName, 0},
    {T("W2IT"), T("WORD"), T("WORD"), kName, 0},
};
// The tag's 'GSC1' has no kKeep, so by the same rule as above a template takes its tags along when
// it is deleted.
const ComRelation kTemplateRelation = {T("GS_3"), T("GSC1"), T("GS_2"), T("GSB1"), 0};

// Cache settings of a table made now, properties 0 to 5; they are given
// in the order of kCacheOrder, the last one writing the preference file.
struct ComCache {
    // The index into value is the property number itself, not the position in kCacheOrder.
    uint32_t table;
    uint32_t value[6];
};
// Tables without a row here keep the settings they are made with. The rows are read by madeNow
// alone, so changing a number affects bases made afterwards and leaves a table that already exists
// as it was.
const ComCache kCaches[] = {
    {T("MEDI"), {0, 5000000, 32768, 5, 300, 5}},
    {T("CLIP"), {0, 5000000, 32768, 5, 600, 5}},
    {T("COME"), {0, 5000000, 16384, 5, 600, 5}},
    {T("PLNK"), {0, 10000000, 32768, 5, 600, 5}},
    {T("INBI"), {32768, 10000000, 32768, 60, 600, 10}},
    {T("WORD"), {8192, 20000000, 32768, 60, 1800, 10}},
    {T("W2IT"), {32768, 50000000, 32768, 60, 1800, 10}},
};
// Each entry is also used as an index into ComCache::value, so all of them must stay below 6. The
// order may change freely as long as all six remain: the write is tied to the last position, not
// to a certain property.
constexpr uint32_t kCacheOrder[] = {
    NTM_TABLE_PROP_BLOCK_SIZE,  NTM_TABLE_PROP_CACHE_SIZE,   NTM_TABLE_PROP_MEMORY,
    NTM_TABLE_PROP_WRITE_DELAY, NTM_TABLE_PROP_UNLOAD_DELAY, NTM_TABLE_PROP_KEEP_OPEN,
};

// Table flags: (values, mask).
struct ComFlags {
    // Bits in the mask take their state from values, bits outside it stay as they are. CLIP below
    // has the record hook and search in values and list-all only in the mask, so list-all is
    // switched off; the mask of MCON leaves list-all out, so that bit is not touched there.
    uint32_t table, values, mask;
};
constexpr uint32_t kSearch = NTM_TABLE_F_SEARCH_ON_OPEN, kListAll = NTM_TABLE_F_LIST_ALL,
                   kRecordHook = NTM_TABLE_F_EDIT_HOOK;
// The word index's tables, when they are made.
const ComFlags kMadeFlags[] = {
    {T("WORD"), kSearch, kSearch | kListAll},
    {T("W2IT"), kSearch, kSearch | kListAll},
};
// Every start, once the relations are declared.
const ComFlags kStartFlags[] = {
    {T("CLIP"), kRecordHook | kSearch, kRecordHook | kSearch | kListAll},
    {T("MEDI"), kRecordHook | kSearch, kRecordHook | kSearch | kListAll},
    {T("PROJ"), kRecordHook, kRecordHook | kSearch | kListAll},
    {T("MCON"), kRecordHook, kRecordHook | kSearch},
};

// A project stays when its root bin or its default timeline goes.
const uint32_t kProjectKeeps[] = {T("PBIN"), T("TLIN")};

// The material status rows, their ids 1 to 7.
struct StatusRow {
    // Both texts are C strings; the name goes to a field of 63 characters and the description to
    // one of 255, which bounds their length.
    const char *name, *description;
};
// The position of a row is its meaning: the id is the index plus one, so "Ready for use" is 2 and
// "Transcoding" is 6. Materials (MEDI 'MSTA') and proxy rules (MCPX 'MSTA') store these ids, so
// inserting or reordering rows would change the status of existing records. Add new ones at the
// end.
const StatusRow kStatusRows[] = {
    {"Created", "Material is created but not usable"},
    {"Ready for use", "Material is online"},
    {"Archived/Offline", "Material is offline"},
    {"Flushed", "Material is marked for delete"},
    {"Missing", "Material file is missing"},
    {"Transcoding", "Currently Being Transcoded"},
    {"Scheduled for Transcoding", "Scheduled for Transcoding"},
};

// What a station may write, table by table. The list carries no count, so the closing {0, 0} row
// has to stay last. The status rows and the two tables of the word index are closed to stations;
// the import and feed settings ask for full rights.
const KELDACM_TABLE_WRITE kStationWrites[] = {
    {T("MSTA"), KELDACM_WRITE_NEVER}, {T("WORD"), KELDACM_WRITE_NEVER}, {T("W2IT"), KELDACM_WRITE_NEVER},
    {T("XMLI"), KELDACM_WRITE_FULL},  {T("WCAP"), KELDACM_WRITE_FULL},  {0, 0},
};

/* ---- the schema ------------------------------------------------------------------------ */

void setFlags(NTM_BASE *base, const ComFlags &f) { NTM_BASE_TABLE_SET_FLAGS(base, f.table, f.values, f.mask); }

// Called by tableUp once in the life of a table, when it has just been made. For a table in
// neither list it does nothing; for WORD and W2IT both loops apply.
void madeNow(NTM_BASE *base, uint32_t table)
{
    for (const ComCache &c : kCaches) {
        if (c.table != table) continue;
        // The last argument is 0 for the first five calls and 1 for the sixth (i = 5), so the
        // preference file is written once, when all six values are in place, and not after each of
        // them.
        for (size_t i = 0; i < std::size(kCacheOrder); i++) {
            // Looking the value up by p keeps each number with its property however kCacheOrder is
            // sorted.
            const uint32_t p = kCacheOrder[i];
            NTM_BASE_TABLE_SET_PROPERTY(base, table, p, nullptr, c.value[p], i + 1 == std::size(kCacheOrder));
        }
    }
    // These flags are given here and not at every start, unlike those of kStartFlags, so a later
    // change to the word index's flags is not overwritten by the next start.
    for (const ComFlags &f : kMadeFlags)
        if (f.table == table) setFlags(base, f);
}

// Older bases cascade a project's delete from its root bin and default
// timeline: both descriptors of the mounted table keep the project.
void mountedNow(NTM_BASE *base, uint32_t table)
{
    // Only the projects need this. A base made now takes kKeep from the PROJ rows of kFields,
    // while a mounted table has the flags it was made with.
    if (table != T("PROJ")) return;
    NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, table);
    if (!t) return;
    // The flag is or-ed in, so the field's other flags survive and a second start changes nothing.
    // A field missing from a descriptor is skipped. The work is done while the tables come up,
    // before KELDCOM_DB_INIT declares the relations that these fields take part in.
    for (uint32_t field : kProjectKeeps)
        for (NTM_DESC *d : {&t->live, &t->view})
            if (NTM_FIELD *f = NTM_DESC_FIELD_GET(d, field)) f->flags |= kKeep;
}

void tableUp(NTM_BASE *base, const ComTable &t)
{
    // The whole field list is passed for every table; the table's code picks out the rows that
    // belong to it. The result is a set of bits, tested one by one below.
    const int32_t up = NTM_BASE_TABLE_UP(base, t.table, t.name, kFields, 0, kTableError);
    // A table just made needs its cache settings and no repair, a mounted one the reverse, hence
    // the else. With neither bit set no follow-up is done, and the caller's loop goes on with the
    // next table.
    if (up & NTM_TABLE_UP_MADE) madeNow(base, t.table);
    else if (up & NTM_TABLE_UP_MOUNTED) mountedNow(base, t.table);
}

void relate(NTM_BASE *base, const ComRelation &r)
{
    NTM_BASE_TABLE_CREATE_RELATION(base, r.table, r.field, r.related, r.key, r.base);
}

/* ---- the clean-up of client bins ------------------------------------------------------ */

void debugLine(const char *text, int32_t code)
{
    // One length byte and up to 255 characters, the largest string of this kind.
    uint8_t p[256];
    STR_C2P(text, p);
    // The code is a plain number beside the text, and its meaning depends on the caller: a count
    // of bins, a client id, or 0.
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, p, nullptr, code);
}

// The bins found go part by part: each part deleted (the relations take
// their sub-bins, item links, filters and filter values), then the next
// asked for; the cursor goes with the query's end.
int32_t cleanupHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    // Read only for a received part, where a null parameter makes the log line show the number of
    // records at hand.
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    // The messages drive a loop without a loop statement: a part received starts a delete, the
    // finished delete asks for the next part, and this repeats until the query is done or aborted.
    // KELDCOM_DB_CLEANUP has usually no further hand in it once the query runs.
    switch (code) {
    case NTM_CURS_MSG_RECEIVED: {
        // Counted first, because the records are moved and disposed of further down.
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
        debugLine("Cleanup Bins", int32_t(p ? p->count : n));
        // The selection still holds the bins of the part before, whose delete has ended. It is
        // emptied so that the next delete covers the new part alone.
        NTM_CURS_DATA_DISPOSE(c, 1);   // the part before
        // An empty part has nothing to select, so no delete is started for it.
        if (n && NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) {
            // The records now stand in the selection, so the cursor's own list can go before the
            // delete begins.
            NTM_CURS_DATA_DISPOSE(c, 0);
            // The 0 lets the delete run on its own and report through NTM_CURS_MSG_DELETED.
            // KELDCOM_DB_DELETE_IDS passes 1 instead, since it uses the outcome at once and
            // disposes of its cursor.
            if (!NTM_CURS_SELECTION_DELETE(c, 0)) CP_CORE_ERRORC("Cannot delete client bins", -1, kLocation);
        }
        break;
    }
    case NTM_CURS_MSG_DELETED:
        // Asked for here and not on receipt, so that one part at a time is held and deleted.
        NTM_CURS_CONTINUE(c);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ABORTED:
        // The hook owns the cursor once the query has started, so this is where it ends, on an
        // abort as well as on a normal end. The pointer cleared is the local copy; nothing after
        // this line may use the cursor, and the log line needs only its text.
        NTM_CURS_DISPOSE(&c);
        debugLine("Cleanup Bins finished", 0);
        break;
    default: break;
    }
    return 0;
}

}  // namespace

// Joins the station rules above to the id of this base. The array it refers to is static, so the
// rule stays valid for the whole run.
const KELDACM_BASE_RULE gKELDCOM_DB_RULE = {KELD_COM_BASE_ID, kStationWrites};

/* ---- start and end ------------------------------------------------------------------------ */

NTM_BASE *KELDCOM_DB_INIT(const CP_FSSPEC *folder)
{
    // A null folder takes the same way out as a base that cannot be opened: one error report and a
    // null result, with no table or hook touched.
    NTM_BASE *base = folder ? NTM_BASE_NEW(folder, kBaseName, KELD_COM_BASE_ID) : nullptr;
    if (!base) {
        CP_CORE_ERRORC("Cannot open the content base", -1, "COM DB");
        return nullptr;
    }
    // Placed ahead of the tables, whose fields name hooks through kEdit and kHook and whose
    // records do so through kRecordHook.
    KELDCOM_DB_INSTALL_HOOKS();
    KELD_APPL_BASE_MONITOR_UNTITLED(base);
    for (const ComTable &t : kTables) tableUp(base, t);
    // A second loop, not part of the first, because relations point forward: WCAP is the first
    // table brought up, but its container relation needs MCON, the sixth.
    for (const ComRelation &r : kRelations) relate(base, r);
    for (const ComFlags &f : kStartFlags) setFlags(base, f);
    for (const ComTable &t : kTemplates) tableUp(base, t);
    relate(base, kTemplateRelation);
    // Conversion comes before the mount, so that the mount reads data already in the right byte
    // order.
    if (gKELD_CONVERT) NTM_BASE_CONVERT(base);
    // A failed mount is reported and does not change the result: the caller still receives the
    // base. The reindex flag is handed straight to the mount.
    if (!NTM_BASE_MOUNT_EXT(base, 0, gKELD_REINDEX)) CP_CORE_ERRORC("Cannot mount the content base", -1, "COM DB");
    // From here on the work goes through cursors that find the base by KELD_COM_BASE_ID and not by
    // the pointer, so it has to follow the mount.
    KELDCOM_DB_FILL();
    // Client 0 stands for all of them. The call only starts the search; the bins are deleted part
    // by part in cleanupHook, which may still be at work when this function has returned.
    KELDCOM_DB_CLEANUP(0);
    return base;
}

int32_t KELDCOM_DB_KILL(NTM_BASE **base)
{
    // Takes the address of the caller's pointer. A null address or a null base gives 0 without a
    // call, so it can follow a KELDCOM_DB_INIT that returned null.
    return base && *base ? NTM_BASE_KILL(base) : 0;
}

/* ---- the fixed rows and the clean-up ------------------------------------------------------- */

void KELDCOM_DB_FILL(void)
{
    // The callback is run for each row index from 0 to 6. It captures nothing, as kStatusRows is
    // static, and a failure of the whole fill is reported without stopping the start.
    const int32_t ok = _KELDREM_FILL(KELD_COM_BASE_ID, T("MSTA"), uint32_t(std::size(kStatusRows)),
                                     [](NTM_CURS *c, uint32_t i) {
                                         _KELDREM_SET_TEXT(c, kName, i, kStatusRows[i].name);
                                         _KELDREM_SET_TEXT(c, kDesc, i, kStatusRows[i].description);
                                         // The row's id: index 0 gives 1, index 6 gives 7. Zero is
                                         // thereby left free and no status row has it.
                                         return i + 1;
                                     });
    if (!ok) CP_CORE_ERRORC("Cannot write the material status rows", -1, kLocation);
}

int32_t KELDCOM_DB_DELETE_IDS(uint32_t table, const uint32_t *ids, uint32_t count)
{
    // An empty list counts as done, so callers need not test for it.
    if (!ids || !count) return 1;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    // Evaluated from left to right, each step only if the one before succeeded. Ids that no longer
    // exist are no error: for {5, 9} with only 9 present, 9 is deleted and the result is 1; with
    // neither present the count is 0 and the result is 1 as well. Only a missing cursor, a failed
    // fetch, selection or delete gives 0.
    const bool ok = c && NTM_CURS_FETCH_BY_ID(c, ids, count, 1, 0) &&
                    (NTM_CURS_RECORD_COUNT(c, 0) == 0 ||
                     (NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) && NTM_CURS_SELECTION_DELETE(c, 1)));
    // Reached on every path past the first test. That is why the outcome is kept in ok: the cursor
    // can go before the function returns.
    NTM_CURS_DISPOSE(&c);
    return ok ? 1 : 0;
}

int32_t KELDCOM_DB_CLEANUP(uint32_t clientId)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, T("PBIN"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    // The query is built on the cursor's own description of the table, so the cursor has to exist
    // first.
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    // A client id picks the bins whose 'USER' equals it. Zero is not searched for as a value: it
    // picks every bin with that field filled, so with bins of clients 7 and 9 and an ordinary one,
    // 7 finds the first only, 0 finds the first two, and the ordinary bin stays in both cases.
    const int32_t keyed = q && (clientId ? NTM_QUERY_SET_KEY_VALUE(q, kUser, NTM_KEY_EQUAL, &clientId, nullptr)
                                         : NTM_QUERY_SET_KEY_TYPE(q, kUser, NTM_KEY_FILLED));
    // The hook is added before the query starts, since the results arrive only through its
    // messages. Until the query is given to the cursor the two are separate, so a failure here
    // disposes of both.
    if (!keyed || !NTM_CURS_ADD_HOOK(c, cleanupHook, 0)) {
        NTM_QUERY_DISPOSE(&q);
        NTM_CURS_DISPOSE(&c);
        // Large enough for the longest case, "client 4294967295", which takes 18 bytes with its
        // NUL.
        char info[32];
        snprintf(info, sizeof info, "client %u", clientId);
        CP_CORE_ERRORC("Cannot look for client bins", -1, info);
        return 0;
    }
    debugLine(clientId ? "Cleanup Bins for Client" : "Cleanup Bins from all clients", int32_t(clientId));
    // The cursor holds the query from here on, which is why the failure below disposes of the
    // cursor alone.
    NTM_CURS_SET_QUERY(c, q);
    // If the query cannot start, no message will come to end the cursor, so it is disposed of
    // here.
    if (!NTM_CURS_QUERY(c, nullptr, 0)) {
        NTM_CURS_DISPOSE(&c);
        CP_CORE_ERRORC("Cannot look for client bins", -1, kLocation);
        return 0;
    }
    // Tells that the search has started, not that the bins are gone. The cursor now belongs to
    // cleanupHook and may already have ended, so it must not be used after the query call
    // succeeds.
    return 1;
}
