/*
 * timeline_schema.h -- the timeline tables of the content base and the
 * components of the resource base, made from their schema (codes, types,
 * sizes, field flags, relations; the content base's fields from
 * content_schema.h) in two local bases: the world of the content client's
 * tests and of its benchmark.
 */
#pragma once
#include <cstdint>

#include "app/remdata.h"
#include "content_schema.h"
#include "db/tabledef.h"
#include "content/tlobj.h"
#include "db/base.h"
#include "db/record.h"
#include "db/table.h"

namespace timeline_schema {

using content_schema::T;

// The timeline tables of the content base and the clip table the relations show.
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
        if (!NTM_BASE_TABLE_UP(*content, t.table, t.name, content_schema::kContentFields, 0, t.name)) return 0;
    for (const auto &r : kTimelineRelations)
        if (NTM_BASE_TABLE_CREATE_RELATION(*content, r.table, r.field, r.related, r.key, r.base) != 1) return 0;
    return 1;
}
