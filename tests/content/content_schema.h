/*
 * content_schema.h -- the tables of the content base ('KLDC') the content
 * client reads, as the base lays them out (fields in their order, types,
 * sizes and flags), for the local bases of the content client's tests and
 * benchmarks. One list: each fixture mounts the tables it needs from it.
 */
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/core.h"
#include "db/base.h"
#include "db/tabledef.h"

namespace content_schema {

// The parameter takes an array of exactly five chars, four and the terminator, so a tag of another
// length does not compile. Shorter tags are therefore padded with blanks, as in "TO  " and "ID  ",
// and the blanks are part of the id: a lookup has to use them too.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// Field types of the content base.
enum : uint16_t {
    // Short names keep each row of the lists below on one line. The values are the base's own type
    // constants, so a list can be passed on without translation, and the underlying type is fixed
    // at 16 bits.
    tRel = NTM_TYPE_RECID, tU32 = NTM_TYPE_ULONG, tCode = NTM_TYPE_HEX, tU16 = NTM_TYPE_USHORT,
    tT15 = NTM_TYPE_STR15, tT31 = NTM_TYPE_STR31, tT63 = NTM_TYPE_STR63, tT255 = NTM_TYPE_STR255,
    tData = NTM_TYPE_BLOB, tBool = NTM_TYPE_BOOL, tTC = NTM_TYPE_TIME, tCPT = NTM_TYPE_CPT, tCPD = NTM_TYPE_CPD,
    tFloat = NTM_TYPE_FLOAT,
};

// A row gives table, field, label, type, size in bytes and flags. A text's size includes its
// length byte, so tT63 takes 64 and tT15 takes 16; a block's size is chosen row by row, from 64 to
// 16384. The rows of TLTR, TLTC and TLTM have size 0 throughout. One tag can name both a table and
// a field: CLIP is a table here and a field of MARK. The row of zeros ends the list and must stay
// last, because no count goes with it.
inline const NTM_TABLE_FIELD_DEF kContentFields[] = {
    {T("MEDI"), T("NAME"), "Name", tT63, 64, 68},
    {T("MEDI"), T("MCON"), "Container", tRel, 4, 6},
    {T("MEDI"), T("KIND"), "Kind", tU16, 2, 34},
    {T("MEDI"), T("DURA"), "Duration", tCPD, 16, 2},
    {T("MEDI"), T("DATE"), "Mod. Date", tCPT, 8, 2},
    {T("MEDI"), T("FLAG"), "Flags", tCode, 4, 32},
    {T("MEDI"), T("USER"), "Display", tU32, 4, 33},
    {T("CLIP"), T("NAME"), "Name", tT63, 64, 68},
    {T("CLIP"), T("NUMB"), "Number", tT15, 16, 2052},
    {T("CLIP"), T("DURA"), "Duration", tCPD, 16, 4},
    {T("CLIP"), T("OFFS"), "Max Duration", tCPD, 16, 0},
    {T("CLIP"), T("FLAG"), "Flags", tCode, 4, 32},
    {T("CLIP"), T("MEDI"), "Base Material", tRel, 4, 132},
    {T("CLIP"), T("FROM"), "Trim In", tU32, 4, 0},
    {T("CLIP"), T("TO  "), "Trim Out", tU32, 4, 0},
    {T("CLIP"), T("DATE"), "Date", tCPT, 8, 4},
    {T("CLIP"), T("IDXx"), "Playout ClipID", tCode, 4, 3},
    {T("CLIP"), T("SEEN"), "Analyse", tU16, 2, 37},
    {T("CLIP"), T("KIND"), "Kind", tU16, 2, 37},
    {T("CLIP"), T("USER"), "Display", tU32, 4, 33},
    {T("MARK"), T("CLIP"), "Clip", tRel, 4, 4},
    {T("MARK"), T("DATE"), "TC", tTC, 4, 64},
    {T("MARK"), T("NAME"), "Remark", tT63, 64, 0},
    {T("MARK"), T("TYPE"), "Type", tU16, 2, 48},
    {T("MARK"), T("FLAG"), "Flags", tU32, 4, 48},
    {T("MARK"), T("OFFS"), "Absolute TC", tTC, 4, 0},
    {T("MARK"), T("SRCE"), "Sub Clip", tRel, 4, 4},
    {T("MARK"), T("USER"), "Display", tU32, 4, 33},
    {T("TLIN"), T("NAME"), "Name", tT63, 64, 68},
    {T("TLIN"), T("DURA"), "Duration", tCPD, 16, 0},
    {T("TLIN"), T("DESC"), "Description", tT255, 256, 0},
    {T("TLIN"), T("FLAG"), "Flags", tCode, 4, 32},
    {T("TLIN"), T("CLIP"), "Flattened Clip", tRel, 4, 132},
    {T("TLIN"), T("DATS"), "RVP Data", tData, 16384, 0},
    {T("TLIN"), T("PRFS"), "Preferences", tData, 1024, 0},
    {T("TLIN"), T("USER"), "Display", tU32, 4, 33},
    {T("TLTR"), T("TLIN"), "Timeline", tRel, 0, 4},
    {T("TLTR"), T("COMP"), "Destination Component", tRel, 0, 4},
    {T("TLTR"), T("FLAG"), "Flags", tCode, 0, 32},
    {T("TLTR"), T("NAME"), "Auto Desc", tT31, 0, 4},
    {T("TLTC"), T("TLTR"), "TimelineTrack", tRel, 0, 4},
    {T("TLTC"), T("TLTM"), "TimelineTrackMaterial", tRel, 0, 4},
    {T("TLTC"), T("OFFS"), "Offset in Track", tCPD, 0, 0},
    {T("TLTC"), T("DURA"), "Duration", tCPD, 0, 0},
    {T("TLTC"), T("SIZE"), "Max Duration", tCPD, 0, 0},
    {T("TLTC"), T("NAME"), "Name", tT63, 0, 0},
    {T("TLTC"), T("FLAG"), "Flags", tCode, 0, 32},
    {T("TLTC"), T("ID  "), "GroupID", tU32, 0, 4},
    {T("TLTC"), T("RATE"), "Playback Rate", tFloat, 0, 0},
    {T("TLTM"), T("CLIP"), "Source Clip", tRel, 0, 4},
    {T("TLTM"), T("TLIN"), "Source Timeline", tRel, 0, 4},
    {T("TLTM"), T("TLTE"), "Source Effect", tRel, 0, 4},
    {T("TLTM"), T("COMP"), "Source Component", tRel, 0, 4},
    {T("TLTM"), T("OFFS"), "Source Offset", tFloat, 0, 0},
    {T("TLTM"), T("NAME"), "Auto Desc", tT31, 0, 4},
    {T("PRIT"), T("PROJ"), "Project", tRel, 4, 4},
    {T("PRIT"), T("CLIP"), "Clip", tRel, 4, 4},
    {T("PRIT"), T("IDXx"), "Order", tU32, 4, 0},
    {T("PRIT"), T("FLAG"), "Flags", tCode, 4, 0},
    {T("PRIT"), T("NAME"), "Slug", tT63, 64, 0},
    {T("PRIT"), T("ID  "), "ItemID", tU32, 4, 0},
    {T("PRIT"), T("FLAV"), "Channel", tU32, 4, 0},
    {T("PROJ"), T("NAME"), "Name", tT63, 64, 68},
    {T("PROJ"), T("FLAG"), "Properties", tCode, 4, 32},
    {T("PROJ"), T("USER"), "User", tRel, 4, 4},
    {T("PROJ"), T("PBIN"), "Root Bin", tRel, 4, 132},
    {T("PROJ"), T("DATE"), "Flush Date", tCPT, 8, 0},
    {T("PROJ"), T("TLIN"), "Default Timeline", tRel, 4, 132},
    {T("PROJ"), T("FROM"), "Date", tCPT, 8, 4},
    {T("PROJ"), T("DURA"), "Duration", tCPD, 16, 0},
    {T("PROJ"), T("CLIP"), "Final Version", tRel, 4, 132},
    {T("PROJ"), T("COLO"), "Display", tU32, 4, 33},
    {T("PBIN"), T("NAME"), "Name", tT63, 64, 68},
    {T("PBIN"), T("FLAG"), "Properties", tCode, 4, 0},
    {T("PBIN"), T("TYPE"), "Type", tU32, 4, 0},
    {T("PBIN"), T("DATA"), "Settings", tData, 512, 0},
    {T("PBIN"), T("PBIN"), "Parent Bin", tRel, 4, 4},
    {T("PBIN"), T("PROJ"), "Project", tRel, 4, 4},
    {T("PBIN"), T("IDXx"), "Index", tU16, 2, 0},
    {T("PBIN"), T("USER"), "ClientID", tCode, 4, 4},
    {T("INBI"), T("ID  "), "Item", tRel, 4, 4},
    {T("INBI"), T("PBIN"), "Bin", tRel, 4, 4},
    {T("INBI"), T("TYPE"), "Type", tU32, 4, 0},
    {T("INBI"), T("BOOL"), "Linked", tBool, 1, 0},
    {T("INBI"), T("USER"), "Display", tU32, 4, 33},
    {T("NWFT"), T("ID  "), "Thing ID", tCode, 4, 0},
    {T("NWFT"), T("TYPE"), "Thing Type", tCode, 4, 0},
    {T("NWFT"), T("NAME"), "Name", tT63, 64, 0},
    {T("FLTR"), T("PBIN"), "Bin", tRel, 4, 4},
    {T("FLTR"), T("PROP"), "Prop", tU32, 4, 0},
    {T("FLTR"), T("MODE"), "Match", tU16, 2, 0},
    {T("FLTR"), T("DATS"), "Date Calc", tU16, 2, 0},
    {T("FLTR"), T("FROM"), "Val1", tData, 64, 0},
    {T("FLTR"), T("TO  "), "Val2", tData, 64, 0},
    {T("FLTR"), T("FLAG"), "Flags", tCode, 4, 0},
    {T("FLTR"), T("FLTR"), "Form Filter", tCode, 4, 0},
    {T("FLTV"), T("FLTR"), "Filter", tRel, 4, 4},
    {T("FLTV"), T("DATA"), "Value", tT63, 64, 0},
    {0, 0, nullptr, 0, 0, 0},
};

// The event base's playlists, the one table of it a project reads.
inline const NTM_TABLE_FIELD_DEF kEventFields[] = {
    {T("PLST"), T("NAME"), "Name", tT63, 64, 68},
    {T("PLST"), T("DATE"), "Date", tCPT, 8, 4},
    {T("PLST"), T("USER"), "Display", tU32, 4, 33},
    {0, 0, nullptr, 0, 0, 0},
};

// The tables of `tables` up in `base` from a list above (named by their
// ids as text); the first that fails, or 0 when all are up.
inline uint32_t CONTENT_SCHEMA_UP(NTM_BASE *base, std::initializer_list<uint32_t> tables,
                                  const NTM_TABLE_FIELD_DEF *fields = kContentFields)
{
    // Tables come up in the order the caller names them. An empty list does nothing and counts as
    // success. The default list has no rows for PLST, so a caller who wants the playlists must
    // pass kEventFields.
    for (const uint32_t t : tables) {
        // Takes the id apart from the high byte down and adds a terminator: 0x434C4950 gives 'C',
        // 'L', 'I', 'P' and 0, so the name reads "CLIP". Blanks in an id stay in the name. The
        // array is made anew for each table, so no character is left over from the one before.
        char name[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        // The whole list is passed each time, not just this table's part, so the rows have to be
        // picked by the tag in their first column. The first failure ends the loop: tables brought
        // up before it stay up, as nothing is undone here, and those after it are not tried. The
        // id returned tells the caller which table it was.
        if (!NTM_BASE_TABLE_UP(base, t, name, fields, 0, name)) return t;
    }
    // Zero can stand for success because a tag of four characters is never 0. A caller therefore
    // tests for 0 and not for a true value: a nonzero result is the id of the table that failed.
    return 0;
}

}  // namespace content_schema
