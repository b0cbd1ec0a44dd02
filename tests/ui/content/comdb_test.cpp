// The content base on its files: a fresh start makes every table as the
// layout below lists it, a later start upgrades an older base in place,
// the relations cascade deletes as they should, the clean-up removes the
// bins of clients that left, and the stations' writes are admitted by the
// base's own rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "keld_paths.h"
#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "app/rem.h"
#include "app/vocab.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "content/content_server.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/disk.h"
#include "db/hooks.h"
#include "db/job.h"
#include "db/record.h"
#include "db/table.h"
#include "engine/comdb.h"
#include "engine/engine.h"
#include "gui/wind.h"
#include "support/dblayout.h"
#include "support/support.h"
#include "ui/app/uiapp.h"

namespace comdb_test {

// The helpers below hand this id to their cursors instead of a base pointer, so put, has, ids and
// remove work on whichever base is open under it, including the hand-made older one. That is also
// why three of them can be static.
constexpr uint32_t kBase = KELD_COM_BASE_ID;

// For codes held in a variable; the literals in the tests go through CP_FOURCC. A code is four
// characters with its trailing blanks, so the tables write "ID  " and "TO  ".
uint32_t fourcc(const char *s) { return TEST_DB_FOURCC(s); }
std::string text(const uint8_t *p) { return TEST_DB_TEXT(p); }

// The base's layout, table by table in the order the tables come, each
// field with its name, type, size and flags as the engine is asked to make
// it, and the table and field its relation shows ("" none; base "" this
// one).
const TEST_DB_LAYOUT kLayout = {{
    // WCAP "News Feeds"
    {"WCAP", "NAME", "Name", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"WCAP", "STAT", "Enabled", NTM_TYPE_BOOL, 1, 0, "", "", ""},
    {"WCAP", "TYPE", "Feed Type", NTM_TYPE_USHORT, 2, 0, "", "", ""},
    {"WCAP", "MCON", "Container", NTM_TYPE_RECID, 4, 4, "MCON", "NAME", ""},
    {"WCAP", "FNAM", "Filename Format", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"WCAP", "TIME", "File Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"WCAP", "SRCE", "URL", NTM_TYPE_STR255, 256, 0, "", "", ""},
    {"WCAP", "LOCA", "Address", NTM_TYPE_ADDRESS, 456, 0, "", "", ""},
    {"WCAP", "DEST", "Destination", NTM_TYPE_RECID, 4, 4, "", "", ""},
    {"WCAP", "SORC", "Source", NTM_TYPE_RECID, 4, 4, "", "", ""},
    // THID "Thing Keys"
    {"THID", "FLAV", "Thing", NTM_TYPE_ULONG, 4, 32, "", "", ""},
    {"THID", "ID  ", "ThingID", NTM_TYPE_HEX, 4, 4, "", "", ""},
    {"THID", "SERV", "Server", NTM_TYPE_HEX, 4, 4, "", "", ""},
    {"THID", "TEXT", "Key", NTM_TYPE_STR255, 256, 4, "", "", ""},
    {"THID", "FLAG", "Flags", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"THID", "TO  ", "Counter", NTM_TYPE_USHORT, 2, 0, "", "", ""},
    {"THID", "NUMB", "Key32", NTM_TYPE_HEX, 4, 4, "", "", ""},
    {"THID", "BOOL", "Dirty", NTM_TYPE_BOOL, 1, 0, "", "", ""},
    {"THID", "FREE", "Deleted", NTM_TYPE_BOOL, 1, 0, "", "", ""},
    // XMLI "XML Import"
    {"XMLI", "NAME", "Name", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"XMLI", "PATH", "Folder", NTM_TYPE_BLOB, 500, 48, "", "", ""},
    {"XMLI", "DATA", "Mapping File", NTM_TYPE_BLOB, 500, 48, "", "", ""},
    {"XMLI", "FLAG", "Flags", NTM_TYPE_HEX, 4, 48, "", "", ""},
    // MATD "Referenced Files"
    {"MATD", "FNAM", "Filename", NTM_TYPE_STR63, 64, 4, "", "", ""},
    {"MATD", "MCON", "Container", NTM_TYPE_RECID, 4, 4, "MCON", "NAME", ""},
    {"MATD", "FLAG", "Refcount", NTM_TYPE_ULONG, 4, 4, "", "", ""},
    {"MATD", "DATA", "Path", NTM_TYPE_BLOB, 500, 48, "", "", ""},
    {"MATD", "PRFS", "Flags", NTM_TYPE_HEX, 4, 48, "", "", ""},
    // MATL "References"
    {"MATL", "MATD", "Linked", NTM_TYPE_RECID, 4, 4, "MATD", "FNAM", ""},
    {"MATL", "FLAV", "Thing", NTM_TYPE_RECID, 4, 36, "", "", ""},
    {"MATL", "LOCA", "ThingID", NTM_TYPE_RECID, 4, 4, "", "", ""},
    // MCON "Containers"
    {"MCON", "NAME", "Name", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"MCON", "FLAV", "Format", NTM_TYPE_RECID, 4, 132, "FLAV", "NAME", "KLDR"},
    {"MCON", "LOCA", "Location", NTM_TYPE_RECID, 4, 4, "LOCA", "NAME", "KLDR"},
    {"MCON", "KIND", "Kind", NTM_TYPE_USHORT, 2, 36, "", "", ""},
    {"MCON", "DURA", "Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"MCON", "FREE", "Used Space", NTM_TYPE_FLOAT, 4, 2, "", "", ""},
    {"MCON", "DESC", "Description", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"MCON", "DATA", "Dirserver Info", NTM_TYPE_BLOB, 2632, 48, "", "", ""},
    {"MCON", "MREF", "Barcode", NTM_TYPE_BLOB, 108, 48, "", "", ""},
    {"MCON", "FLAG", "Flags", NTM_TYPE_HEX, 4, 52, "", "", ""},
    {"MCON", "MCON", "Parent", NTM_TYPE_RECID, 4, 4, "MCON", "NAME", ""},
    {"MCON", "PRFS", "Auto Purge", NTM_TYPE_BLOB, 916, 32, "", "", ""},
    // MEDI "Materials"
    {"MEDI", "NAME", "Name", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"MEDI", "MCON", "Container", NTM_TYPE_RECID, 4, 6, "MCON", "NAME", ""},
    {"MEDI", "FLAV", "Format", NTM_TYPE_RECID, 4, 132, "FLAV", "NAME", "KLDR"},
    {"MEDI", "MSTA", "Status", NTM_TYPE_RECID, 4, 132, "MSTA", "NAME", ""},
    {"MEDI", "KIND", "Kind", NTM_TYPE_USHORT, 2, 34, "", "", ""},
    {"MEDI", "DURA", "Duration", NTM_TYPE_CPD, 16, 2, "", "", ""},
    {"MEDI", "TRIM", "Selection", NTM_TYPE_BLOB, 32, 48, "", "", ""},
    {"MEDI", "SIZE", "Filesize", NTM_TYPE_BLOB, 8, 34, "", "", ""},
    {"MEDI", "DATE", "Mod. Date", NTM_TYPE_CPT, 8, 2, "", "", ""},
    {"MEDI", "MEDI", "Master", NTM_TYPE_RECID, 4, 132, "MEDI", "NAME", ""},
    {"MEDI", "FNAM", "Filename", NTM_TYPE_STR63, 64, 6, "", "", ""},
    {"MEDI", "BAWI", "Bandwith bps", NTM_TYPE_ULONG, 4, 2, "", "", ""},
    {"MEDI", "DATA", "Data", NTM_TYPE_CONTAINER, 96, 2, "", "", ""},
    {"MEDI", "FROM", "Transcoding Due", NTM_TYPE_CPT, 8, 0, "", "", ""},
    {"MEDI", "TO  ", "Transcoding Finished", NTM_TYPE_CPT, 8, 0, "", "", ""},
    {"MEDI", "DESC", "Transcoding Devices", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"MEDI", "FLAG", "Flags", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"MEDI", "TYPE", "Filestructure", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"MEDI", "STYP", "Proxy Setting", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"MEDI", "USER", "Display", NTM_TYPE_ULONG, 4, 33, "", "", ""},
    // MADE "Stuff To Delete"
    {"MADE", "NAME", "Name", NTM_TYPE_STR63, 64, 64, "", "", ""},
    {"MADE", "FLAV", "Thing", NTM_TYPE_HEX, 4, 36, "", "", ""},
    {"MADE", "FROM", "ThingID", NTM_TYPE_HEX, 4, 4, "", "", ""},
    // CLIP "Clips"
    {"CLIP", "NAME", "Name", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"CLIP", "NUMB", "Number", NTM_TYPE_STR15, 16, 2052, "", "", ""},
    {"CLIP", "DURA", "Duration", NTM_TYPE_CPD, 16, 4, "", "", ""},
    {"CLIP", "OFFS", "Max Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"CLIP", "FLAG", "Flags", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"CLIP", "MEDI", "Base Material", NTM_TYPE_RECID, 4, 132, "MEDI", "NAME", ""},
    {"CLIP", "FROM", "Trim In", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"CLIP", "TO  ", "Trim Out", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"CLIP", "DATE", "Date", NTM_TYPE_CPT, 8, 4, "", "", ""},
    {"CLIP", "IDXx", "Playout ClipID", NTM_TYPE_HEX, 4, 3, "", "", ""},
    {"CLIP", "SEEN", "Analyse", NTM_TYPE_USHORT, 2, 37, "", "", ""},
    {"CLIP", "KIND", "Kind", NTM_TYPE_USHORT, 2, 37, "", "", ""},
    {"CLIP", "USER", "Display", NTM_TYPE_ULONG, 4, 33, "", "", ""},
    // COME "Clip-2-Material"
    {"COME", "CLIP", "Clip", NTM_TYPE_RECID, 4, 68, "CLIP", "NAME", ""},
    {"COME", "MEDI", "Material", NTM_TYPE_RECID, 4, 4, "MEDI", "NAME", ""},
    {"COME", "COMP", "Component", NTM_TYPE_RECID, 4, 4, "COMP", "NAME", "KLDR"},
    {"COME", "TRCK", "Material Track", NTM_TYPE_RECID, 4, 4, "TRCK", "NAME", "KLDR"},
    {"COME", "OFFS", "Offset in Material", NTM_TYPE_LONG, 4, 0, "", "", ""},
    {"COME", "TRIM", "Offset in Clip", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"COME", "SIZE", "Length in Material", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    // CLMO "Clip-2-Modifier"
    {"CLMO", "CLIP", "Clip", NTM_TYPE_RECID, 4, 68, "CLIP", "NAME", ""},
    {"CLMO", "MEDI", "Material", NTM_TYPE_RECID, 4, 4, "MEDI", "NAME", ""},
    {"CLMO", "COMP", "Component", NTM_TYPE_RECID, 4, 4, "COMP", "NAME", "KLDR"},
    {"CLMO", "TRCK", "Material Track", NTM_TYPE_RECID, 4, 4, "TRCK", "NAME", "KLDR"},
    {"CLMO", "COMO", "Modifier", NTM_TYPE_RECID, 4, 4, "COMO", "NAME", "KLDR"},
    {"CLMO", "OFFS", "Gain", NTM_TYPE_FLOAT, 4, 0, "", "", ""},
    {"CLMO", "TRIM", "Offset in Clip", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    // MARK "Markers"
    {"MARK", "CLIP", "Clip", NTM_TYPE_RECID, 4, 4, "CLIP", "NAME", ""},
    {"MARK", "DATE", "TC", NTM_TYPE_TIME, 4, 64, "", "", ""},
    {"MARK", "NAME", "Remark", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"MARK", "TYPE", "Type", NTM_TYPE_USHORT, 2, 48, "", "", ""},
    {"MARK", "FLAG", "Flags", NTM_TYPE_ULONG, 4, 48, "", "", ""},
    {"MARK", "OFFS", "Absolute TC", NTM_TYPE_TIME, 4, 0, "", "", ""},
    {"MARK", "SRCE", "Sub Clip", NTM_TYPE_RECID, 4, 4, "CLIP", "NAME", ""},
    {"MARK", "USER", "Display", NTM_TYPE_ULONG, 4, 33, "", "", ""},
    // PLNK "Thing Properties"
    {"PLNK", "PROP", "Property", NTM_TYPE_RECID, 4, 4, "PROP", "NAME", "KLDR"},
    {"PLNK", "FLAV", "MainThingType", NTM_TYPE_HEX, 4, 36, "", "", ""},
    {"PLNK", "FROM", "MainThingID", NTM_TYPE_HEX, 4, 4, "", "", ""},
    {"PLNK", "TYPE", "SecondThingType", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"PLNK", "TO  ", "SecondThingID", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"PLNK", "IDXx", "Data Index", NTM_TYPE_STR255, 256, 4, "", "", ""},
    {"PLNK", "DATA", "Data", NTM_TYPE_CONTAINER, 96, 0, "", "", ""},
    {"PLNK", "NUMB", "Compare", NTM_TYPE_CPT, 8, 4, "", "", ""},
    // MSTA "Material Status"
    {"MSTA", "NAME", "Status", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"MSTA", "DESC", "Description", NTM_TYPE_STR255, 256, 0, "", "", ""},
    // TLIN "Timelines"
    {"TLIN", "NAME", "Name", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"TLIN", "DURA", "Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"TLIN", "DESC", "Description", NTM_TYPE_STR255, 256, 0, "", "", ""},
    {"TLIN", "FLAG", "Flags", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"TLIN", "CLIP", "Flattened Clip", NTM_TYPE_RECID, 4, 132, "CLIP", "NAME", ""},
    {"TLIN", "DATS", "RVP Data", NTM_TYPE_BLOB, 16384, 0, "", "", ""},
    {"TLIN", "PRFS", "Preferences", NTM_TYPE_BLOB, 1024, 0, "", "", ""},
    {"TLIN", "USER", "Display", NTM_TYPE_ULONG, 4, 33, "", "", ""},
    // TLTR "TimelineTrack"
    {"TLTR", "TLIN", "Timeline", NTM_TYPE_RECID, 4, 4, "TLIN", "NAME", ""},
    {"TLTR", "COMP", "Destination Component", NTM_TYPE_RECID, 4, 4, "COMP", "NAME", "KLDR"},
    {"TLTR", "FLAG", "Flags", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"TLTR", "NAME", "Auto Desc", NTM_TYPE_STR31, 32, 4, "", "", ""},
    // TLTC "TimelineTrackContent"
    {"TLTC", "TLTR", "TimelineTrack", NTM_TYPE_RECID, 4, 4, "TLTR", "NAME", ""},
    {"TLTC", "TLTM", "TimelineTrackMaterial", NTM_TYPE_RECID, 4, 4, "TLTM", "NAME", ""},
    {"TLTC", "OFFS", "Offset in Track", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"TLTC", "DURA", "Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"TLTC", "SIZE", "Max Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"TLTC", "NAME", "Name", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"TLTC", "FLAG", "Flags", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"TLTC", "ID  ", "GroupID", NTM_TYPE_ULONG, 4, 4, "", "", ""},
    {"TLTC", "RATE", "Playback Rate", NTM_TYPE_FLOAT, 4, 0, "", "", ""},
    // TLTM "TimelineTrackMaterial"
    {"TLTM", "CLIP", "Source Clip", NTM_TYPE_RECID, 4, 4, "CLIP", "NAME", ""},
    {"TLTM", "TLIN", "Source Timeline", NTM_TYPE_RECID, 4, 4, "TLIN", "NAME", ""},
    {"TLTM", "TLTE", "Source Effect", NTM_TYPE_RECID, 4, 4, "", "", ""},
    {"TLTM", "COMP", "Source Component", NTM_TYPE_RECID, 4, 4, "COMP", "NAME", "KLDR"},
    {"TLTM", "OFFS", "Source Offset", NTM_TYPE_FLOAT, 4, 0, "", "", ""},
    {"TLTM", "NAME", "Auto Desc", NTM_TYPE_STR31, 32, 4, "", "", ""},
    // MCPX "Auto Material-2-Proxy"
    {"MCPX", "MCON", "Trigger Container", NTM_TYPE_RECID, 4, 4, "MCON", "NAME", ""},
    {"MCPX", "TO  ", "Proxy Container", NTM_TYPE_RECID, 4, 4, "MCON", "NAME", ""},
    {"MCPX", "FLAV", "Material Flavor", NTM_TYPE_RECID, 4, 4, "FLAV", "NAME", "KLDR"},
    {"MCPX", "MSTA", "Status", NTM_TYPE_RECID, 4, 132, "MSTA", "NAME", ""},
    {"MCPX", "FLAG", "Flags", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"MCPX", "DURA", "Delay (Sec)", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"MCPX", "PXYT", "Proxy Setting", NTM_TYPE_RECID, 4, 16, "", "", ""},
    // PRIT "Project Items"
    {"PRIT", "PROJ", "Project", NTM_TYPE_RECID, 4, 4, "PROJ", "NAME", ""},
    {"PRIT", "CLIP", "Clip", NTM_TYPE_RECID, 4, 4, "CLIP", "NAME", ""},
    {"PRIT", "IDXx", "Order", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"PRIT", "FLAG", "Flags", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"PRIT", "NAME", "Slug", NTM_TYPE_STR63, 64, 0, "", "", ""},
    {"PRIT", "ID  ", "ItemID", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"PRIT", "FLAV", "Channel", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    // PROJ "Projects"
    {"PROJ", "NAME", "Name", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"PROJ", "FLAG", "Properties", NTM_TYPE_HEX, 4, 32, "", "", ""},
    {"PROJ", "USER", "User", NTM_TYPE_RECID, 4, 4, "USER", "NAME", "KLDA"},
    {"PROJ", "PBIN", "Root Bin", NTM_TYPE_RECID, 4, 132, "PBIN", "NAME", ""},
    {"PROJ", "DATE", "Flush Date", NTM_TYPE_CPT, 8, 0, "", "", ""},
    {"PROJ", "TLIN", "Default Timeline", NTM_TYPE_RECID, 4, 132, "TLIN", "NAME", ""},
    {"PROJ", "FROM", "Date", NTM_TYPE_CPT, 8, 4, "", "", ""},
    {"PROJ", "DURA", "Duration", NTM_TYPE_CPD, 16, 0, "", "", ""},
    {"PROJ", "CLIP", "Final Version", NTM_TYPE_RECID, 4, 132, "CLIP", "NAME", ""},
    {"PROJ", "COLO", "Display", NTM_TYPE_ULONG, 4, 33, "", "", ""},
    // FLTV "Filter Values"
    {"FLTV", "FLTR", "Filter", NTM_TYPE_RECID, 4, 4, "FLTR", "NULL", ""},
    {"FLTV", "DATA", "Value", NTM_TYPE_STR63, 64, 0, "", "", ""},
    // FLTR "Filters"
    {"FLTR", "PBIN", "Bin", NTM_TYPE_RECID, 4, 4, "PBIN", "NAME", ""},
    {"FLTR", "PROP", "Prop", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"FLTR", "MODE", "Match", NTM_TYPE_USHORT, 2, 32, "", "", ""},
    {"FLTR", "DATS", "Date Calc", NTM_TYPE_USHORT, 2, 32, "", "", ""},
    {"FLTR", "FROM", "Val1", NTM_TYPE_BLOB, 64, 0, "", "", ""},
    {"FLTR", "TO  ", "Val2", NTM_TYPE_BLOB, 64, 0, "", "", ""},
    {"FLTR", "IDXx", "Index", NTM_TYPE_USHORT, 2, 0, "", "", ""},
    {"FLTR", "FLAG", "Flags", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"FLTR", "FLTR", "Form Filter", NTM_TYPE_HEX, 4, 0, "", "", ""},
    // PBIN "Bins"
    {"PBIN", "NAME", "Name", NTM_TYPE_STR63, 64, 68, "", "", ""},
    {"PBIN", "FLAG", "Properties", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"PBIN", "TYPE", "Type", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"PBIN", "DATA", "Settings", NTM_TYPE_BLOB, 512, 0, "", "", ""},
    {"PBIN", "PBIN", "Parent Bin", NTM_TYPE_RECID, 4, 4, "PBIN", "NAME", ""},
    {"PBIN", "PROJ", "Project", NTM_TYPE_RECID, 4, 4, "PROJ", "NAME", ""},
    {"PBIN", "IDXx", "Index", NTM_TYPE_USHORT, 2, 0, "", "", ""},
    {"PBIN", "USER", "ClientID", NTM_TYPE_HEX, 4, 4, "", "", ""},
    // INBI "Item-2-Bin"
    {"INBI", "ID  ", "Item", NTM_TYPE_RECID, 4, 4, "", "", ""},
    {"INBI", "PBIN", "Bin", NTM_TYPE_RECID, 4, 4, "PBIN", "NAME", ""},
    {"INBI", "TYPE", "Type", NTM_TYPE_ULONG, 4, 0, "", "", ""},
    {"INBI", "BOOL", "Linked", NTM_TYPE_BOOL, 1, 0, "", "", ""},
    {"INBI", "USER", "Display", NTM_TYPE_ULONG, 4, 33, "", "", ""},
    // WORD "Words"
    {"WORD", "NAME", "Word", NTM_TYPE_STR63, 64, 4102, "", "", ""},
    {"WORD", "TYPE", "Type", NTM_TYPE_USHORT, 2, 48, "", "", ""},
    // W2IT "Word-2-Item"
    {"W2IT", "WORD", "Word", NTM_TYPE_RECID, 4, 6, "WORD", "NAME", ""},
    {"W2IT", "ID  ", "Item", NTM_TYPE_RECID, 4, 6, "", "", ""},
    {"W2IT", "TYPE", "Item Type", NTM_TYPE_ULONG, 4, 2, "", "", ""},
    {"W2IT", "KIND", "Indexed Record", NTM_TYPE_RECID, 4, 6, "", "", ""},
    {"W2IT", "STYP", "Indexed Record Type", NTM_TYPE_ULONG, 4, 2, "", "", ""},
    // NWFT "New From Template"
    {"NWFT", "ID  ", "Thing ID", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"NWFT", "TYPE", "Thing Type", NTM_TYPE_HEX, 4, 0, "", "", ""},
    {"NWFT", "NAME", "Name", NTM_TYPE_STR63, 64, 0, "", "", ""},
    // GS_3 "Tags"
    {"GS_3", "GSC1", "Template", NTM_TYPE_RECID, 4, 516, "GS_2", "GSB1", ""},
    {"GS_3", "GSC2", "Name", NTM_TYPE_STR63, 64, 512, "", "", ""},
    // GS_2 "Templates"
    {"GS_2", "GSB1", "Name", NTM_TYPE_STR63, 64, 516, "", "", ""},
    {"GS_2", "GSB2", "Description", NTM_TYPE_STR255, 256, 512, "", "", ""},
    {"GS_2", "GSB3", "Thumbnail", NTM_TYPE_CONTAINER, 96, 512, "", "", ""},
    {"GS_2", "GSB4", "Category", NTM_TYPE_STR63, 64, 512, "", "", ""},
    {"GS_2", "GSB5", "Order", NTM_TYPE_ULONG, 4, 512, "", "", ""},
}};

// Runs the content base inside the test process, on files in a temporary folder. SetUp brings up
// the resource and access bases and leaves the content base closed, since some tests first put
// something in its place. A test calls start() when it is ready, changes rows through put() and
// remove(), and reads them back through has() and ids().
struct ComBase : ::testing::Test {
    // The resets come first because the module flags, options, hooks and resources used here are
    // process-wide, and an earlier test in the same process may have set them.
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELD_APPL_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        dir = TEST_TEMP_DIR("com");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        KELD_UI_APP_REGISTER();   // the base monitor's title is the windows'
        gKELD_APPL_FLAGS = KELD_MOD_CONTENT | KELD_MOD_ACCESS | KELD_MOD_RESOURCE;
        // The two path calls report success differently: this one gives 0, while FT_GET_DIR_ID
        // further down gives a true value. The spec made here is the parent folder of the modules,
        // and both KELDREM_INIT and KELDACM_INIT take it.
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        // The resource and access bases first, as a server starts them:
        // the content base's relations name their tables.
        KELDREM_INIT(&modules);
        KELDACM_INIT(&modules);
        ASSERT_NE(gKELDACM_ENG, nullptr);
        // com stands for the folder COM below dir. The base's own files go into "COM DB" inside
        // it, which is the path the failing-start test blocks with a file.
        ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("COM"), &com, 1));
    }
    // Closes in the reverse order of SetUp: the content base, whose relations name tables of the
    // other two, goes before the access base and the resource base. It also runs after tests where
    // base is null because no start succeeded.
    void TearDown() override
    {
        KELDCOM_DB_KILL(&base);
        KELDACM_KILL();
        _KELD_VOCAB_RESET();
        KELDREM_KILL();
        _KELD_APPL_RESET();
        // Called for its side effect: reading the filed messages also empties them, so the next
        // test does not find this one's lines.
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // Opens or makes the base as the server would, then runs the jobs that the start left queued,
    // so a test sees the finished tables and the status rows. It returns void because the ASSERT
    // macros need a function without a result.
    void start()
    {
        base = KELDCOM_DB_INIT(&com);
        ASSERT_NE(base, nullptr);
        drain();
    }
    // The same folder is opened again, so the second start meets the files the first one wrote.
    // The old base has to be closed before, as both use one id and one set of files.
    void restart()
    {
        KELDCOM_DB_KILL(&base);
        start();
    }
    // Every write and read job of the base run, cascades too; maintenance
    // (a container's pack after a delete) waits for its own time.
    // Every write and read job of the base run, cascades too; maintenance
    // (a container's pack after a delete) waits for its own time.
    void drain() { TEST_DB_DRAIN(base); }
    NTM_TABLE *table(const char *id) const { return _NTM_BASE_TABLE_LOOKUP(base, fourcc(id)); }
    // A record with these u32 (or id) fields and name, its id given; one
    // that is stored already stays as it is.
    static void put(const char *table, uint32_t id, std::initializer_list<std::pair<const char *, uint32_t>> values,
                    const char *name = nullptr)
    {
        // The null client makes this a local cursor, which works on the base in this process and
        // does not pass the admission rule for stations. The flag for collided rows goes with the
        // promise above that a stored id stays as it is.
        NTM_CURS *c = NTM_CURS_NEW(kBase, fourcc(table),
                                   NTM_CURS_F_KEEP_COLLIDED | NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr) << table;
        // The new row is built in the cursor's selection, which the calls below address with 1;
        // the reading helpers pass 0 for the rows a cursor has loaded. Nothing reaches the base
        // before the insert.
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The id is set by hand in the record header so that other rows can name this one in their
        // relations and the tests can ask for it by number.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        // Fields not listed stay untouched. A bin put without "USER", for instance, belongs to no
        // client, which the clean-up test relies on.
        for (const auto &[f, v] : values) NTM_CURS_FIELD_SET_BY_VAL(c, 1, fourcc(f), 0, v);
        if (name) _KELDREM_SET_TEXT(c, CP_FOURCC("NAME"), 0, name);
        // An id that is already stored counts as success here too: the cascade test puts its whole
        // set again before each case, and rows that survived the previous case pass this check.
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << table << " " << id;
        NTM_CURS_DISPOSE(&c);
    }
    // Rests on NTM_CURS_NEW_BY_ID giving null when the table holds no row with that id. The raw
    // cursor is wanted just for that answer and is disposed at once.
    static bool has(const char *table, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, fourcc(table), nullptr, id, NTM_CURS_F_RAW);
        if (!c) return false;
        NTM_CURS_DISPOSE(&c);
        return true;
    }
    // Sorted, so a test can compare with a plain list whatever order the cursor loads the rows in.
    // Duplicates are kept and would show in the comparison. No cursor gives an empty list.
    static std::vector<uint32_t> ids(const char *table)
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, fourcc(table), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) out.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Deletes one row that must exist and returns after the cascade has run. Without the drain at
    // the end, has() could still find dependent rows whose delete jobs were waiting.
    void remove(const char *table, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, fourcc(table), nullptr, id, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr) << table << " " << id;
        // Deleting takes two steps: this call moves the row to the cursor's deleted ones, and the
        // next call carries the delete out in the base.
        NTM_CURS_RECORD_DELETE(c, 0, 1);
        EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        drain();
    }
    // Properties 0 to 5 of a table, as its preferences hold them.
    std::vector<uint32_t> cache(const char *id) const
    {
        // A missing table gives an empty list, so a comparison fails with the table's name instead
        // of reading through a null pointer.
        const NTM_TABLE *t = table(id);
        if (!t) return {};
        std::vector<uint32_t> out;
        // The order of these offsets is the order of the property numbers, and the expected values
        // are indexed by those numbers. NTM_PREF_UNLOAD_DELAY stands fifth, so it lands at index
        // 4, where CLIP has 600 in kCache. A reordering here has to be made in kCache as well.
        for (uint32_t offset : {NTM_PREF_CACHE_SIZE, NTM_PREF_MEMORY, NTM_PREF_BLOCK_SIZE, NTM_PREF_WRITE_DELAY,
                                NTM_PREF_UNLOAD_DELAY, NTM_PREF_KEEP_OPEN})
            out.push_back(NTM_PREF_GET(t, offset));
        return out;
    }

    // The temporary settings folder of this test, with the modules' folders below it. Tests also
    // use it to reach the base's files by path.
    std::string dir;
    // modules is the folder the resource and access engines start in, com the content module's
    // folder within it. SetUp fills both; com then goes to each start of the content base
    // unchanged.
    CP_FSSPEC modules{}, com{};
    // Null until start() or until a test assigns a base it made itself. table(), cache() and
    // drain() work on this pointer, not on kBase, so a base opened by hand has to be stored here
    // before they are used.
    NTM_BASE *base = nullptr;
};

// Every table and field of the layout, in order, with the relations shown;
// bare: "TABL.FIEL" of fields an upgrade added without their flags.
void expectLayout(NTM_BASE *base, const std::vector<std::string> &bare = {})
{
    // The layout is one flat list of fields, so a table dropped from it by mistake would just make
    // the list shorter. The count catches that before the comparison.
    ASSERT_EQ(kLayout.tables().size(), 30u);
    TEST_DB_EXPECT_LAYOUT(base, kBase, kLayout, bare);
}

// Properties 0 to 5 of the tables that get them when made.
const std::pair<const char *, std::vector<uint32_t>> kCache[] = {
    {"MEDI", {0, 5000000, 32768, 5, 300, 5}},           {"CLIP", {0, 5000000, 32768, 5, 600, 5}},
    {"COME", {0, 5000000, 16384, 5, 600, 5}},           {"PLNK", {0, 10000000, 32768, 5, 600, 5}},
    {"INBI", {32768, 10000000, 32768, 60, 600, 10}},    {"WORD", {8192, 20000000, 32768, 60, 1800, 10}},
    {"W2IT", {32768, 50000000, 32768, 60, 1800, 10}},
};

// Name and description of the status rows in id order, the row's id being the index plus one:
// "Created" is row 1, "Missing" is row 5. Both the local test and the server test read the names
// from here.
const char *const kStatus[][2] = {
    {"Created", "Material is created but not usable"},
    {"Ready for use", "Material is online"},
    {"Archived/Offline", "Material is offline"},
    {"Flushed", "Material is marked for delete"},
    {"Missing", "Material file is missing"},
    {"Transcoding", "Currently Being Transcoded"},
    {"Scheduled for Transcoding", "Scheduled for Transcoding"},
};

// Goes through a fresh start, then changes three things (a cache setting, a status row put again,
// a status row deleted), restarts, and checks that the setting stayed, the deleted row returned
// and nothing doubled.
TEST_F(ComBase, AFreshStartMakesTheLayoutAndASecondChangesNothing)
{
    start();
    // The base monitor lists it untitled.
    CPWIND *w = NTM_BASE_GET_WIND(base);
    ASSERT_NE(w, nullptr);
    uint8_t title[256] = {};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(text(title), "-");
    expectLayout(base);
    // The content client's display and edit hooks, once.
    const auto ours = [] {
        // Looks through the process-wide hook list and counts the entries for this base by id, so
        // hooks of the resource and access bases do not matter.
        return std::count_if(gNTMHOOKS, gNTMHOOKS + gNUM_NTMHOOKS, [](const NTM_HOOK &h) { return h.baseId == kBase; });
    };
    // The count is taken again after the restart and must still be 41. A start that added its
    // hooks without regard to those already there would give 82.
    EXPECT_EQ(ours(), 41);
    for (const auto &[t, values] : kCache) EXPECT_EQ(cache(t), values) << t;
    // Table flags: the record-edit hook, searching on open, listing all.
    struct Flags { const char *table; uint32_t set, clear; };
    // Each row names bits that must be on and bits that must be off; bits in neither column are
    // not compared. For MCON the list-all bit is in neither, so the test says nothing about it.
    const Flags flags[] = {
        {"WORD", NTM_TABLE_F_SEARCH_ON_OPEN, NTM_TABLE_F_LIST_ALL},
        {"W2IT", NTM_TABLE_F_SEARCH_ON_OPEN, NTM_TABLE_F_LIST_ALL},
        {"CLIP", NTM_TABLE_F_EDIT_HOOK | NTM_TABLE_F_SEARCH_ON_OPEN, NTM_TABLE_F_LIST_ALL},
        {"MEDI", NTM_TABLE_F_EDIT_HOOK | NTM_TABLE_F_SEARCH_ON_OPEN, NTM_TABLE_F_LIST_ALL},
        {"PROJ", NTM_TABLE_F_EDIT_HOOK, NTM_TABLE_F_SEARCH_ON_OPEN | NTM_TABLE_F_LIST_ALL},
        {"MCON", NTM_TABLE_F_EDIT_HOOK, NTM_TABLE_F_SEARCH_ON_OPEN},
    };
    for (const Flags &f : flags) {
        // Masking with both columns and comparing with the first checks both at once: for PROJ the
        // three bits are cut out and just the edit hook may remain. The next line asks the same of
        // the table's second header, since view and live each carry flags.
        EXPECT_EQ(table(f.table)->view.d.flags & (f.set | f.clear), f.set) << f.table;
        EXPECT_EQ(table(f.table)->live.d.flags & (f.set | f.clear), f.set) << f.table;
    }
    // Exactly the seven status rows.
    EXPECT_EQ(ids("MSTA"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, CP_FOURCC("MSTA"), nullptr, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    for (uint32_t i = 0; i < 7; i++) {
        // Rows are found by id because their place in the cursor is not fixed. The result is
        // signed, negative meaning not found, and has to be checked before it is cast to the
        // unsigned row index used below.
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 0, i + 1);
        ASSERT_GE(at, 0);
        // The sizes are those the layout gives the two fields, 64 for the name and 256 for the
        // description. The zero fill makes an unread field compare as empty text.
        uint8_t name[64] = {}, desc[256] = {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), uint32_t(at), name, sizeof name);
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DESC"), uint32_t(at), desc, sizeof desc);
        EXPECT_EQ(text(name), kStatus[i][0]);
        EXPECT_EQ(text(desc), kStatus[i][1]);
    }
    NTM_CURS_DISPOSE(&c);

    // A second start: a table's own cache setting stays, nothing is added.
    ASSERT_TRUE(NTM_BASE_TABLE_SET_PROPERTY(base, CP_FOURCC("CLIP"), NTM_TABLE_PROP_UNLOAD_DELAY, nullptr, 777, 1));
    put("MSTA", 2, {}, "Renamed");   // kept: an existing id is skipped
    // Row 5 is "Missing". The remove has run its jobs when it returns, so the restart meets a base
    // without that row and has to add it again under the same id.
    remove("MSTA", 5);               // offered again
    restart();
    expectLayout(base);
    EXPECT_EQ(ours(), 41);
    for (const auto &[t, values] : kCache) {
        std::vector<uint32_t> want = values;
        // The one expected difference: index 4 of CLIP changes from 600 to 777, the value set
        // before the restart. A start that wrote its defaults into existing tables would bring
        // back 600.
        if (std::string(t) == "CLIP") want[NTM_TABLE_PROP_UNLOAD_DELAY] = 777;
        EXPECT_EQ(cache(t), want) << t;
    }
    EXPECT_EQ(ids("MSTA"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    // Kept in a variable because reading empties the messages and several searches follow. The
    // text covers both starts.
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_EQ(log.find("Cannot"), std::string::npos);
    // Every relation shows an indexed field; only the proxy setting's id
    // field is given its index by the engine.
    EXPECT_EQ(log.find("has no index"), std::string::npos);
    // The message must come once for the two starts together, so the second start may not ask for
    // the index again. In the layout the field is MCPX "PXYT": its flags are 16, while the other
    // RECID fields have the bit of value 4 in theirs.
    const size_t at = log.find("needs index");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.find("Proxy Setting", at), std::string::npos);
    EXPECT_EQ(log.find("needs index", at + 1), std::string::npos);
}

// A base that cannot be made: null, and the reason logged.
TEST_F(ComBase, ABaseThatCannotBeMadeGivesNull)
{
    // The content of the file is of no importance. A plain file under the name "COM DB" keeps the
    // engine from making a folder there, so the start fails at its first step on disk.
    TEST_WRITE_FILE(dir + "/COM/COM DB", {'x'});   // a file where its folder would be
    EXPECT_EQ(KELDCOM_DB_INIT(&com), nullptr);
    EXPECT_EQ(KELDCOM_DB_INIT(nullptr), nullptr);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cannot open the content base"), std::string::npos);
    // A failed start must leave nothing registered under the id; otherwise cursors, which look the
    // base up by id, would find a base that was not finished.
    EXPECT_EQ(NTM_BASE_FIND(kBase), nullptr);
}

// An older base: the thing keys without their last four fields, the
// materials without their last five, the projects cascading from their
// root bin and default timeline; one record in each.
TEST_F(ComBase, AnOlderBaseIsUpgradedInPlace)
{
    // fields is how many leading fields of the layout the older table has: 9 less 4 for THID, 20
    // less 5 for MEDI, 10 less 4 for PROJ. It works because the later fields stand at the end of
    // each table in kLayout; a field inserted in the middle there would change what "older" means
    // here.
    struct Old { const char *table, *name; size_t fields; };
    const Old old[] = {{"THID", "Thing Keys", 5}, {"MEDI", "Materials", 15}, {"PROJ", "Projects", 6}};
    {
        // Made straight through the engine with the name and id the content module uses.
        // KELDCOM_DB_INIT would make the present layout at once and leave nothing to upgrade.
        NTM_BASE *b = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), kBase);
        ASSERT_NE(b, nullptr);
        for (const Old &o : old) {
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(b, TEST_PSTR(o.name), fourcc(o.table)));
            const auto fields = kLayout.of(o.table);
            for (size_t i = 0; i < o.fields; i++) {
                const TEST_DB_FIELD &w = *fields[i];
                uint32_t flags = w.flags;
                // Without this flag a project is deleted along with the bin or timeline it names.
                // Taking it off gives the projects the older behaviour, and the end of the test
                // shows that the upgrade has put it back.
                if (std::string(o.table) == "PROJ") flags &= ~uint32_t(NTM_FIELD_F_NO_RELATION_CHECK);
                // A size is passed just for blobs, such as the 32 bytes of the materials' "TRIM".
                // For the other types the engine takes the size from the type, and 0 is passed.
                ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(b, fourcc(o.table), fourcc(w.field), TEST_PSTR(w.name),
                                                        w.type, w.type == NTM_TYPE_BLOB ? w.size : 0, flags));
            }
            ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(b, fourcc(o.table)));
        }
        // The tables are complete before the base is mounted, and rows can be put after it. The
        // base is then stored in the fixture, because drain() works on that pointer.
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(b, 0, 0));
        base = b;
        put("THID", 3, {{"ID  ", 0xC0FFEE}});
        put("MEDI", 10, {{"BAWI", 64000}}, "Interview");
        // Bin 60 and timeline 80 do not exist yet, and neither do their tables in this older base.
        // They are put after the upgrade, when the project's two relations are tried.
        put("PROJ", 50, {{"PBIN", 60}, {"TLIN", 80}}, "News");
        // Runs the queued writes before the base is closed, so the upgrade finds the three rows in
        // the files.
        drain();
        NTM_BASE_KILL(&base);
    }
    // Reads the materials' cache properties from the older files before the upgrade sees them, so
    // the later check compares with what the engine gave the table, not with kCache. The one table
    // is mounted alone, and the base is closed again because start() opens the same files. EXPECT
    // is used because a lambda with a result cannot hold an ASSERT.
    const std::vector<uint32_t> mediCache = [&] {
        NTM_BASE *b = NTM_BASE_NEW(&com, TEST_PSTR("COM DB"), kBase);
        EXPECT_TRUE(NTM_BASE_TABLE_MOUNT(b, TEST_PSTR("Materials"), CP_FOURCC("MEDI")));
        base = b;
        std::vector<uint32_t> v = cache("MEDI");
        NTM_BASE_KILL(&base);
        return v;
    }();
    // The first time the content module itself meets these files: it adds the missing tables and
    // fields and corrects the projects' flags.
    start();
    expectLayout(base, {"MEDI.FLAG"});   // the materials' flags come without their own
    EXPECT_EQ(cache("MEDI"), mediCache) << "an existing table keeps its own";
    // The records stay, the new fields unfilled.
    struct Kept { const char *table; uint32_t id; const char *field; uint32_t value; std::vector<const char *> added; };
    // For each table, one value written before the upgrade and the names of the fields that the
    // upgrade adds. The added names are the tail of that table in kLayout, beyond the count given
    // in old.
    const Kept kept[] = {
        {"THID", 3, "ID  ", 0xC0FFEE, {"TO  ", "NUMB", "BOOL", "FREE"}},
        {"MEDI", 10, "BAWI", 64000, {"DESC", "FLAG", "TYPE", "STYP", "USER"}},
        {"PROJ", 50, "PBIN", 60, {"FROM", "DURA", "CLIP", "COLO"}},
    };
    for (const Kept &k : kept) {
        SCOPED_TRACE(k.table);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, fourcc(k.table), nullptr, k.id, NTM_CURS_F_RAW);
        ASSERT_NE(c, nullptr);
        // Starts at zero, which is none of the expected values, so a read that delivers nothing
        // fails the comparison.
        uint32_t v = 0;
        NTM_CURS_FIELD_GET(c, 0, fourcc(k.field), 0, &v, sizeof v);
        EXPECT_EQ(v, k.value);
        // Unfilled is not the same as zero: the upgrade must leave the new fields marked as not
        // set in old rows, and a field filled with a default would fail here.
        for (const char *f : k.added) EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(c, 0, fourcc(f), 0)) << f;
        NTM_CURS_DISPOSE(&c);
    }
    // The project now outlives its root bin and its default timeline.
    put("PBIN", 60, {{"PROJ", 50}}, "Root");
    put("TLIN", 80, {}, "Cut");
    // Project 50 names bin 60 as its root and bin 60 names project 50. The delete may follow the
    // relation from project to bin but not the other way, so the project must still be there
    // below. The timeline is tried the same way.
    remove("PBIN", 60);
    remove("TLIN", 80);
    EXPECT_TRUE(has("PROJ", 50));

    // A second start adds nothing more and duplicates no status row.
    restart();
    expectLayout(base, {"MEDI.FLAG"});
    EXPECT_EQ(ids("MSTA").size(), 7u);
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cannot"), std::string::npos);
}

// What a delete takes along through the relations, and what it leaves.
TEST_F(ComBase, DeletesCascadeThroughTheRelations)
{
    // The cases share this one base and run in order; none restarts it.
    start();
    // One of everything, with fixed ids; put again before each case, so a
    // case finds whatever the one before took.
    const auto populate = [] {
        // Rows come after the rows they name, except that project 50 names its root bin 60, which
        // follows it and names the project in turn. Survivors of a case keep their old references,
        // so putting the lost ids again joins everything up as before.
        put("MCON", 1, {}, "Store");
        put("MEDI", 10, {{"MCON", 1}}, "Tape");
        put("MEDI", 11, {{"MCON", 1}}, "Other tape");
        put("CLIP", 20, {{"MEDI", 10}}, "Interview");
        put("CLIP", 21, {{"MEDI", 11}}, "Highlights");
        put("CLIP", 22, {}, "Opener");
        put("COME", 30, {{"CLIP", 20}, {"MEDI", 10}});
        put("COME", 31, {{"CLIP", 21}, {"MEDI", 11}});
        // Crosses the two chains on purpose: the modifier belongs to clip 21 but names material
        // 10, so it goes with either of them, and two of the cases below use it.
        put("CLMO", 35, {{"CLIP", 21}, {"MEDI", 10}});
        put("MARK", 40, {{"CLIP", 20}});
        // Names clip 21 as its clip and clip 20 as its sub clip. It must go when either is
        // deleted, which covers both of the markers' relations.
        put("MARK", 41, {{"CLIP", 21}, {"SRCE", 20}});
        put("MARK", 42, {{"CLIP", 21}});
        put("TLIN", 80, {{"CLIP", 20}}, "Cut");
        put("TLTR", 81, {{"TLIN", 80}});
        put("TLTM", 82, {{"CLIP", 22}});
        // Uses timeline 80 as a source, so it goes with that timeline. Source 82 above uses a clip
        // and must stay, though segment 84, which names it, goes by way of track 81.
        put("TLTM", 83, {{"TLIN", 80}});
        put("TLTC", 84, {{"TLTR", 81}, {"TLTM", 82}});
        put("PROJ", 50, {{"PBIN", 60}, {"TLIN", 80}, {"CLIP", 20}}, "News");
        put("PBIN", 60, {{"PROJ", 50}}, "Root");
        put("PBIN", 61, {{"PBIN", 60}, {"PROJ", 50}}, "Rushes");
        // The loose bins hang under no project and have their own item link, filter and value.
        // They show that deleting one tree of bins leaves the other alone, in both directions.
        put("PBIN", 62, {}, "Loose");
        put("PBIN", 63, {{"PBIN", 62}}, "Loose sub");
        // The item's id is a plain number to the engine, as the layout shows no table for it. The
        // link therefore goes with its bin but stays when clip 20 is deleted, as one of the cases
        // below expects.
        put("INBI", 70, {{"PBIN", 61}, {"ID  ", 20}, {"TYPE", CP_FOURCC("clip")}});
        put("INBI", 71, {{"PBIN", 63}, {"ID  ", 22}, {"TYPE", CP_FOURCC("clip")}});
        put("FLTR", 75, {{"PBIN", 61}});
        put("FLTV", 76, {{"FLTR", 75}});
        put("FLTR", 77, {{"PBIN", 63}});
        put("FLTV", 78, {{"FLTR", 77}});
        put("PRIT", 55, {{"PROJ", 50}, {"CLIP", 20}});
        put("PRIT", 56, {{"PROJ", 50}, {"CLIP", 22}});
    };
    struct Row { const char *table; uint32_t id; };
    // The two lists are samples, not the full outcome. Deleting the container also reaches
    // modifier 35 through material 10, for example, without its being listed there.
    struct Case { const char *what; Row deleted; std::vector<Row> gone, kept; };
    // Some rows are several steps from the deleted one: project 50 takes bin 61, the bin takes
    // filter 75, and the filter takes value 76. This is why remove() has to drain the follow-up
    // jobs before anything is checked.
    const Case cases[] = {
        {"a bin: its sub-bins, their item links, filters and values; not the things",
         {"PBIN", 62},
         {{"PBIN", 63}, {"INBI", 71}, {"FLTR", 77}, {"FLTV", 78}},
         {{"CLIP", 22}, {"PBIN", 61}, {"INBI", 70}, {"FLTR", 75}}},
        {"a project: its bins and project items",
         {"PROJ", 50},
         {{"PBIN", 60}, {"PBIN", 61}, {"INBI", 70}, {"FLTR", 75}, {"FLTV", 76}, {"PRIT", 55}, {"PRIT", 56}},
         {{"CLIP", 20}, {"CLIP", 22}, {"TLIN", 80}, {"PBIN", 62}}},
        {"a project's root bin: the project stays",
         {"PBIN", 60},
         {{"PBIN", 61}, {"INBI", 70}},
         {{"PROJ", 50}, {"PRIT", 55}}},
        {"a timeline: its tracks, their segments, the sources using it; the project stays",
         {"TLIN", 80},
         {{"TLTR", 81}, {"TLTC", 84}, {"TLTM", 83}},
         {{"PROJ", 50}, {"TLTM", 82}, {"CLIP", 20}}},
        {"a clip: its markers, also as sub clip, components, modifiers, project items",
         {"CLIP", 21},
         {{"MARK", 41}, {"MARK", 42}, {"COME", 31}, {"CLMO", 35}},
         {{"MEDI", 11}, {"CLIP", 20}, {"MARK", 40}}},
        {"a clip: its project items; the timeline flattened into it and the project stay",
         {"CLIP", 20},
         {{"MARK", 40}, {"MARK", 41}, {"COME", 30}, {"PRIT", 55}},
         {{"TLIN", 80}, {"PROJ", 50}, {"INBI", 70}, {"MEDI", 10}, {"PRIT", 56}}},
        {"a material: its components and modifiers, not its clips",
         {"MEDI", 10},
         {{"COME", 30}, {"CLMO", 35}},
         {{"CLIP", 20}, {"COME", 31}, {"MEDI", 11}}},
        {"a container: its materials",
         {"MCON", 1},
         {{"MEDI", 10}, {"MEDI", 11}, {"COME", 30}},
         {{"CLIP", 20}, {"CLIP", 21}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        populate();
        // Makes sure the rows are there first. Without this, a row that populate() failed to
        // restore would count as deleted by the cascade.
        for (const Row &r : c.gone) ASSERT_TRUE(has(r.table, r.id)) << r.table << " " << r.id << " before";
        remove(c.deleted.table, c.deleted.id);
        EXPECT_FALSE(has(c.deleted.table, c.deleted.id));
        for (const Row &r : c.gone) EXPECT_FALSE(has(r.table, r.id)) << r.table << " " << r.id;
        for (const Row &r : c.kept) EXPECT_TRUE(has(r.table, r.id)) << r.table << " " << r.id;
    }
}

// The bins of a client that left go with their sub-bins and links; at
// start, every bin a client made; a project's own bins stay.
TEST_F(ComBase, TheCleanUpRemovesClientBins)
{
    start();
    // Registers the content engine with the application; further down the clean-up is called
    // through gKELD_APPL_ENGINE, the way another module reaches it.
    KELDCOM_REGISTER();
    put("PROJ", 50, {{"PBIN", 100}}, "News");
    put("PBIN", 100, {{"PROJ", 50}}, "Root");
    put("PBIN", 101, {{"PBIN", 100}, {"PROJ", 50}}, "Rushes");
    // "USER" holds the client that made the bin. Client 5 stays connected in the first step, so
    // its bin must outlast the clean-up for client 7 and go in the later one for all clients.
    put("PBIN", 105, {{"USER", 5}}, "Search of 5");
    put("PBIN", 107, {{"USER", 7}}, "Search of 7");
    put("PBIN", 108, {{"PBIN", 107}, {"USER", 7}}, "Sub of 7");
    // Carries no client, so a search for client 7 does not match it. It can go just by the cascade
    // from its parent 107, unlike bin 108, which matches by itself too.
    put("PBIN", 109, {{"PBIN", 107}}, "Sub of 7 without a client");
    put("INBI", 70, {{"PBIN", 107}, {"ID  ", 20}});
    // Drops what the start and the registration have filed, so the lines looked for below come
    // from the clean-up.
    TEST_FILED_MESSAGES();

    // The access-manager server tells of a client that left.
    gKELD_APPL_ENGINE.comCleanupClient(7);
    drain();
    // Of the seven bins, 107 and 108 go as client 7's own and 109 goes with its parent, while the
    // project's two and client 5's stay. Link 70 was in bin 107 and goes with it.
    EXPECT_EQ(ids("PBIN"), (std::vector<uint32_t>{100, 101, 105}));
    EXPECT_TRUE(ids("INBI").empty());
    const std::string log = TEST_FILED_MESSAGES();
    for (const char *line : {"Cleanup Bins for Client", "Cleanup Bins", "Cleanup Bins finished"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    // Client 0 means the bins of every client. Bins 100 and 101 were put without a client and
    // stay; bin 105 goes.
    EXPECT_EQ(KELDCOM_DB_CLEANUP(0), 1);
    drain();
    EXPECT_EQ(ids("PBIN"), (std::vector<uint32_t>{100, 101}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cleanup Bins from all clients"), std::string::npos);

    // Without the base nothing can be looked for.
    KELDCOM_DB_KILL(&base);
    // Called directly, the clean-up reports the missing base with 0 and a message. The same
    // request through the engine's entry, two lines below, must stay silent, because a process may
    // rightly run without this base.
    EXPECT_EQ(KELDCOM_DB_CLEANUP(7), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Cannot look for client bins"), std::string::npos);
    gKELD_APPL_ENGINE.comCleanupClient(7);   // a process without the base: nothing, quietly
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cannot"), std::string::npos);
}

// Stations write the base by their group rights of its word; the status
// rows and the word index are the engine's alone, the settings tables
// need full access. The engine's own cursors are not asked.
TEST_F(ComBase, StationWritesFollowTheBasesRule)
{
    // Sets up five stations as the access engine would know them, gives three of their users group
    // rights in the access base, and then asks the rule about table and action pairs. No
    // connection is made; a station is just its pipe number.
    start();
    KELDCOM_REGISTER();
    KELDACM_APPL_INFO info{};
    // Pipes 22, 23, 24 and 26 are the Administrator, editor, browser and keeper; 25 is the guest.
    // They are made known here, before anything else refers to them.
    for (uint32_t pipe : {22u, 23u, 24u, 25u, 26u}) _KELDACM_APPL_REGISTER(&info, pipe);
    KELDACM_PIPE_AUTH admin{}, editor{}, browser{}, keeper{};
    admin.pipe = 22;
    admin.verifiedUser = KELDACM_USER_ADMIN;
    editor.pipe = 23;
    editor.verifiedUser = 9;
    browser.pipe = 24;
    browser.verifiedUser = 10;
    keeper.pipe = 26;
    keeper.verifiedUser = 11;
    // Replaces the access engine's whole list of verified pipes. The guest is left out, since no
    // user was verified on its pipe; it is known just through the client registration below.
    gKELDACM_ENG->auth = {admin, editor, browser, keeper};
    KELDACM_CLIENT_INFO guest{};
    guest.userId = KELDACM_USER_GUEST;
    ASSERT_NE(_KELDACM_CLIENT_REGISTER(&guest, 25), 0u);
    // Editors create, change and delete clips; browsers browse; keepers
    // have full access.
    NTM_BASE *acm = gKELDACM_ENG->base;
    const uint32_t grup = CP_FOURCC("GRUP"), usgr = CP_FOURCC("USGR");
    // Group ids with the rights they get. The editors' four rights together are still not
    // NTM_ACCESS_FULL, and the cases for the settings tables turn on that difference.
    const std::pair<uint32_t, uint32_t> groups[] = {
        {2, NTM_ACCESS_BROWSE | NTM_ACCESS_CREATE | NTM_ACCESS_MODIFY | NTM_ACCESS_DELETE},
        {3, NTM_ACCESS_BROWSE},
        {4, NTM_ACCESS_FULL},
    };
    std::vector<KELDACM_ROW> rows, members;
    for (const auto &[id, right] : groups) {
        KELDACM_ROW g = KELDACM_ROW_NEW(acm, grup, id);
        KELDACM_ROW_SET_PSTR(acm, grup, &g, CP_FOURCC("NAME"), ("Group " + std::to_string(id)).c_str());
        // One word of rights for each subject. Just the clips' word is filled and the rest stay
        // zero, so the answers below for bins, markers and import folders also follow from this
        // one word.
        uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
        rights[KELDACM_RIGHTS_CLIPS] = right;
        KELDACM_ROW_SET(acm, grup, &g, CP_FOURCC("PRFS"), rights, sizeof rights);
        rows.push_back(g);
        // The member row joins user id + 7 to the group: group 2 gets user 9, the editor; group 3
        // user 10, the browser; group 4 user 11, the keeper. These match the verifiedUser values
        // above.
        const uint32_t pair[2] = {id + 7, id};   // users 9, 10, 11
        KELDACM_ROW m = KELDACM_ROW_NEW(acm, usgr, 0);
        KELDACM_ROW_SET(acm, usgr, &m, CP_FOURCC("USER"), &pair[0], 4);
        KELDACM_ROW_SET(acm, usgr, &m, CP_FOURCC("GRUP"), &pair[1], 4);
        members.push_back(m);
    }
    // The groups are stored before the members that name them, and synchronously, so the rule
    // finds both when the first case asks.
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(acm, grup, rows, KELDACM_ROWS_SYNC));
    ASSERT_TRUE(KELDACM_ROWS_INSERT_NEW(acm, usgr, members, KELDACM_ROWS_SYNC));

    // Short names that keep each case on one line; the type matches the action argument of
    // KELDACM_DB_ADMIT.
    enum : uint16_t { R = NTM_CLS_ADMIT_READ, I = NTM_CLS_ADMIT_INSERT, M = NTM_CLS_ADMIT_MODIFY,
                      D = NTM_CLS_ADMIT_DELETE };
    struct Case { const char *what; uint32_t pipe; const char *table; uint16_t action; int32_t want; };
    // The refusals come in two kinds. The engine's own tables refuse writes whatever rights the
    // user has, so the Administrator and the keeper are used for them; the settings tables depend
    // on the rights, so the editor is refused where the keeper is admitted.
    const Case cases[] = {
        {"guest reads clips", 25, "CLIP", R, 1},
        {"guest adds no clip", 25, "CLIP", I, 0},
        {"guest changes no bin", 25, "PBIN", M, 0},
        {"browser reads clips", 24, "CLIP", R, 1},
        {"browser adds no clip", 24, "CLIP", I, 0},
        {"browser changes no material", 24, "MEDI", M, 0},
        {"browser deletes no marker", 24, "MARK", D, 0},
        {"editor adds clips", 23, "CLIP", I, 1},
        {"editor changes bins", 23, "PBIN", M, 1},
        {"editor deletes markers", 23, "MARK", D, 1},
        {"editor reads the status rows", 23, "MSTA", R, 1},
        {"status rows: the engine's", 23, "MSTA", I, 0},
        {"... even for the Administrator", 22, "MSTA", M, 0},
        {"words: the engine's", 22, "WORD", D, 0},
        {"word links: the engine's", 26, "W2IT", I, 0},
        {"import folders: not without full access", 23, "XMLI", M, 0},
        {"news feeds: not without full access", 23, "WCAP", I, 0},
        {"import folders with full access", 26, "XMLI", M, 1},
        {"news feeds: the Administrator", 22, "WCAP", D, 1},
        {"full access adds clips", 26, "CLIP", I, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KELDACM_DB_ADMIT(c.pipe, kBase, fourcc(c.table), c.action), c.want);
    }
    // The engine writes its own tables through local cursors.
    EXPECT_EQ(ids("MSTA").size(), 7u);
    // These are the two tables whose writes were refused to pipes 22 and 26 above. Here they
    // succeed, because put() uses a cursor without a client and the rule is not asked.
    put("WORD", 1, {{"TYPE", 1}}, "interview");
    put("W2IT", 2, {{"WORD", 1}, {"ID  ", 20}});
    EXPECT_TRUE(has("W2IT", 2));
}

// Met through: keld with the content engine in an empty settings folder
// makes the base, stops cleanly and starts again on it, logging no failure;
// a station's remote cursor lists the seven status rows, once each.
TEST_F(ContentServer, TheServerMakesTheBaseAndAStationListsTheStatusRows)
{
    // A fatal failure inside begin() would end just that helper; the wrapper makes it end the test
    // as well, before anything is done with a server that is not running.
    ASSERT_NO_FATAL_FAILURE(begin());
    // Returns the lines of a log that tell of a failure, so a failed check prints them. It walks
    // from newline to newline: in "a\nCannot b\n" the newlines are at 1 and 10, giving "a" and
    // then "Cannot b". The search minds case, hence both spellings of error; "fail" also finds
    // "failed".
    const auto failures = [](const std::string &log) {
        std::string out;
        size_t at = 0;
        for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = log.substr(at, end - at);
            if (line.find("Cannot") != std::string::npos || line.find("fail") != std::string::npos ||
                line.find("error") != std::string::npos || line.find("Error") != std::string::npos)
                out += line + "\n";
        }
        return out;
    };
    const int status = KELD_TEST_STOP(server);
    // WEXITSTATUS has a meaning just when the process ended by itself, so WIFEXITED is asked
    // first. A server ended by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string first = serverLog();
    EXPECT_EQ(failures(first), "") << first;
    // A table's file bears the table's name, here that of MSTA. Its presence shows that the server
    // made the base in its own settings folder.
    EXPECT_TRUE(KELD_TEST_EXISTS(dir + "/server/KELD Modules/COM/COM DB/Material Status"));
    // Started on the same folder, so this run opens the base made by the first. The process needs
    // a while before it listens, so the next line waits for a connection to succeed.
    server = KELD_TEST_START(dir + "/server", dir + "/server.err", {"--mask", "0x31"});
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(port); }, 30)) << "the server does not answer again";

    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    // The station's connection for the content module, present after the log-on. It is null if the
    // station was not told that the server runs this module, which the message below stands for.
    CLS_CLIENT *client = KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT];
    ASSERT_NE(client, nullptr) << "the content module is the server's";
    // The same cursor as in the local tests but with a client, so the rows are fetched from the
    // server and arrive later, not during the call.
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, CP_FOURCC("MSTA"), client, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    // Waits for at least seven rows rather than exactly seven, so surplus rows do not make it run
    // out of time. Settling afterwards lets late rows arrive, and the comparison of sorted ids
    // then shows any duplicate.
    ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(c, 0) >= 7; })) << "rows " << NTM_CURS_RECORD_COUNT(c, 0);
    settle();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) ids.push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    for (uint32_t i = 0; i < 7; i++) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(c, 0, i + 1);
        ASSERT_GE(at, 0);
        uint8_t name[64] = {};
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), uint32_t(at), name, sizeof name);
        EXPECT_EQ(text(name), kStatus[i][0]);
    }
    NTM_CURS_DISPOSE(&c);
    // Read after the station has listed the rows, so it also covers what the server logged while
    // answering it, not just its second start.
    const std::string second = serverLog();
    EXPECT_EQ(failures(second), "") << second;
}

}  // namespace comdb_test
