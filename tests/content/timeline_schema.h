/*
 * timeline_schema.h -- the timeline tables of the content base and the
 * components of the resource base, made from their schema (codes, types,
 * sizes, field flags, relations) in two local bases: the world of the
 * content client's tests and of its benchmark. 'CLIP' is a stand-in that
 * holds only the name the relations show.
 */
#pragma once
#include <cstdint>

#include "app/remdata.h"
#include "db/tabledef.h"
#include "content/tlobj.h"
#include "db/base.h"
#include "db/record.h"
#include "db/table.h"

namespace timeline_schema {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

// The timeline tables of the content base, and the stand-in clip table.
inline const NTM_TABLE_FIELD_DEF kTimelineFields[] = {
    {T("CLIP"), T("NAME"), "Name", NTM_TYPE_STR63, 0, 68},
    {T("TLIN"), T("NAME"), "Name", NTM_TYPE_STR63, 0, 68},
    {T("TLIN"), T("DURA"), "Duration", NTM_TYPE_CPD, 0, 0},
    {T("TLIN"), T("DESC"), "Description", NTM_TYPE_STR255, 0, 0},
    {T("TLIN"), T("FLAG"), "Flags", NTM_TYPE_HEX, 0, 32},
    {T("TLIN"), T("CLIP"), "Flattened Clip", NTM_TYPE_RECID, 0, 132},
    {T("TLIN"), T("DATS"), "RVP Data", NTM_TYPE_BLOB, 16384, 0},
    {T("TLIN"), T("PRFS"), "Preferences", NTM_TYPE_BLOB, 1024, 0},
    {T("TLIN"), T("USER"), "Display", NTM_TYPE_ULONG, 0, 33},
    {T("TLTR"), T("TLIN"), "Timeline", NTM_TYPE_RECID, 0, 4},
    {T("TLTR"), T("COMP"), "Destination Component", NTM_TYPE_RECID, 0, 4},
    {T("TLTR"), T("FLAG"), "Flags", NTM_TYPE_HEX, 0, 32},
    {T("TLTR"), T("NAME"), "Auto Desc", NTM_TYPE_STR31, 0, 4},
    {T("TLTC"), T("TLTR"), "TimelineTrack", NTM_TYPE_RECID, 0, 4},
    {T("TLTC"), T("TLTM"), "TimelineTrackMaterial", NTM_TYPE_RECID, 0, 4},
    {T("TLTC"), T("OFFS"), "Offset in Track", NTM_TYPE_CPD, 0, 0},
    {T("TLTC"), T("DURA"), "Duration", NTM_TYPE_CPD, 0, 0},
    {T("TLTC"), T("SIZE"), "Max Duration", NTM_TYPE_CPD, 0, 0},
    {T("TLTC"), T("NAME"), "Name", NTM_TYPE_STR63, 0, 0},
    {T("TLTC"), T("FLAG"), "Flags", NTM_TYPE_HEX, 0, 32},
    {T("TLTC"), T("ID  "), "GroupID", NTM_TYPE_ULONG, 0, 4},
    {T("TLTC"), T("RATE"), "Playback Rate", NTM_TYPE_FLOAT, 0, 0},
    {T("TLTM"), T("CLIP"), "Source Clip", NTM_TYPE_RECID, 0, 4},
    {T("TLTM"), T("TLIN"), "Source Timeline", NTM_TYPE_RECID, 0, 4},
    {T("TLTM"), T("TLTE"), "Source Effect", NTM_TYPE_RECID, 0, 4},
    {T("TLTM"), T("COMP"), "Source Component", NTM_TYPE_RECID, 0, 4},
    {T("TLTM"), T("OFFS"), "Source Offset", NTM_TYPE_FLOAT, 0, 0},
    {T("TLTM"), T("NAME"), "Auto Desc", NTM_TYPE_STR31, 0, 4},
    {0, 0, nullptr, 0, 0, 0},
};
inline const struct {
    uint32_t table;
    const char *name;
} kTimelineTables[] = {
    {T("CLIP"), "Clips"},
    {T("TLIN"), "Timelines"},
    {T("TLTR"), "TimelineTrack"},
    {T("TLTC"), "TimelineTrackContent"},
    {T("TLTM"), "TimelineTrackMaterial"},
};
// (table, field, related table, its key shown, related base or 0 for this one)
inline const struct {
    uint32_t table, field, related, key, base;
} kTimelineRelations[] = {
    {T("TLIN"), T("CLIP"), T("CLIP"), T("NAME"), 0},
    {T("TLTR"), T("TLIN"), T("TLIN"), T("NAME"), 0},
    {T("TLTR"), T("COMP"), T("COMP"), T("NAME"), KELDREM_BASE_ID},
    {T("TLTC"), T("TLTR"), T("TLTR"), T("NAME"), 0},
    {T("TLTC"), T("TLTM"), T("TLTM"), T("NAME"), 0},
    {T("TLTM"), T("CLIP"), T("CLIP"), T("NAME"), 0},
    {T("TLTM"), T("TLIN"), T("TLIN"), T("NAME"), 0},
    {T("TLTM"), T("COMP"), T("COMP"), T("NAME"), KELDREM_BASE_ID},
};


}  // namespace timeline_schema

// Both bases in the folder parent ("REM DB" and "COM DB"); 1, or 0 with
// what was made left for NTM_BASE_KILL.
inline int32_t TIMELINE_SCHEMA_MAKE(const CP_FSSPEC *parent, NTM_BASE **content, NTM_BASE **resource)
{
    using namespace timeline_schema;
    const uint8_t rem[] = "\x06" "REM DB", com[] = "\x06" "COM DB";
    *resource = NTM_BASE_NEW(parent, rem, KELDREM_BASE_ID);
    if (!*resource || !NTM_BASE_TABLE_UP(*resource, T("BFLV"), "Base Flavors", gcKELDREM_FIELDS, 0, "BFLV") ||
        !NTM_BASE_TABLE_UP(*resource, T("COMP"), "Components", gcKELDREM_FIELDS, 0, "COMP") ||
        NTM_BASE_TABLE_CREATE_RELATION(*resource, T("COMP"), T("BFLV"), T("BFLV"), T("NAME"), 0) != 1)
        return 0;
    *content = NTM_BASE_NEW(parent, com, KELD_COM_BASE_ID);
    if (!*content) return 0;
    for (const auto &t : kTimelineTables)
        if (!NTM_BASE_TABLE_UP(*content, t.table, t.name, kTimelineFields, 0, t.name)) return 0;
    for (const auto &r : kTimelineRelations)
        if (NTM_BASE_TABLE_CREATE_RELATION(*content, r.table, r.field, r.related, r.key, r.base) != 1) return 0;
    return 1;
}
