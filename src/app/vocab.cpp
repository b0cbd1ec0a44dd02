/*
 * vocab.cpp -- component and track codes into names and back.
 */
#include "app/vocab.h"

#include <cstring>

#include "app/acmlink.h"
#include "app/remdata.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"

// Turns component and track codes into names, and track names back into codes. The built-in tables
// are searched first; a component missing there is sought through one shared cursor, which the
// first such look-up creates without waiting for its data. That look-up still reports the
// component as unknown, and later ones can find it once the cursor hook has run the query. Tracks
// have only the built-in table.
NTM_CURS *gKELDREM_COMP_CURS;

namespace {
constexpr uint32_t kComp = CP_FOURCC("COMP");
// Raw layout, an empty first query, no waiting for the mount.
constexpr uint32_t kSharedFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_MOUNT_NO_WAIT;

int32_t compCursHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_MOUNTED) {
        // The cursor starts with an empty query, so the real one is set and run only when the base
        // is mounted.
        NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
        NTM_CURS_QUERY(c, nullptr, 0);
    } else if (code == NTM_CURS_MSG_DISPOSED && c == gKELDREM_COMP_CURS) {
        // Clearing the pointer keeps later look-ups off a disposed cursor; the next one that needs
        // it makes another.
        gKELDREM_COMP_CURS = nullptr;
    }
    return 0;
}

bool fromSharedCursor(uint32_t code, KELD_COMP_INFO *info)
{
    NTM_CURS *c = gKELDREM_COMP_CURS;
    const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(c, 0, code);
    if (i < 0) return false;
    *info = {};
    info->code = code;
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NAME"), uint32_t(i), info->name, sizeof info->name);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("BFLV"), uint32_t(i), &info->baseFlavor, sizeof info->baseFlavor);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("NUMB"), uint32_t(i), &info->layer, sizeof info->layer);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("COLO"), uint32_t(i), info->color, sizeof info->color);
    NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("CUNT"), uint32_t(i), &info->channels, sizeof info->channels);
    // A stored length byte of 200 becomes 63, so KELD_COMP_2_TEXT, which copies length + 1 bytes,
    // reads no more than the 64 of the array.
    info->name[0] = uint8_t(std::min<uint32_t>(info->name[0], sizeof info->name - 1));
    return true;
}
}  // namespace

int32_t KELD_COMP_GET_INFO(uint32_t code, KELD_COMP_INFO *info)
{
    if (!info) return 0;
    // The row with id 0 ends the table, so code 0 never matches here. A built-in row wins over a
    // record with the same code.
    for (const KELDINIT_COMP_ROW *r = gcKELDINIT_COMP; r->id; r++) {
        if (r->id != code) continue;
        *info = {};
        STR_C2P_MAX(r->name, info->name, sizeof info->name - 1);
        info->code = r->id;
        info->baseFlavor = r->baseFlavor;
        info->layer = r->layer;
        memcpy(info->color, r->color, sizeof info->color);
        info->channels = r->channels;
        return 1;
    }
    if (gKELDREM_COMP_CURS) {
        if (fromSharedCursor(code, info)) return 1;
    } else {
        KELDACM_APPL_CONTEXT *context = KELDACM_APPL_CONTEXT_GET();
        CLS_CLIENT *client = context ? context->conn[KELDACM_CONN_RESOURCE] : nullptr;
        // If no cursor results, the pointer stays null and the next miss tries again.
        gKELDREM_COMP_CURS = NTM_CURS_NEW(KELDREM_BASE_ID, kComp, kSharedFlags, client, compCursHook, 0);
    }
    *info = {};
    GET_IND_STRING(info->name, KELD_VOCAB_STR, KELD_VOCAB_STR_UNKNOWN_COMP);
    info->name[0] = uint8_t(std::min<uint32_t>(info->name[0], sizeof info->name - 1));
    return 0;
}

int32_t KELD_COMP_2_TEXT(uint32_t code, uint8_t *name)
{
    KELD_COMP_INFO info;
    const int32_t known = KELD_COMP_GET_INFO(code, &info);
    if (name) memcpy(name, info.name, size_t(info.name[0]) + 1);
    return known;
}

int32_t KELD_TRCK_2_TEXT(uint32_t code, uint8_t *name)
{
    for (const KELDINIT_TRACK_ROW *r = gcKELDINIT_TRACK; r->id; r++) {
        if (r->id != code) continue;
        if (name) STR_C2P(r->name, name);
        return 1;
    }
    if (name) GET_IND_STRING(name, KELD_VOCAB_STR, KELD_VOCAB_STR_UNKNOWN_TRACK);
    return 0;
}

int32_t KELD_TEXT_2_TRACK(uint32_t *code, const uint8_t *name)
{
    if (name) {
        for (const KELDINIT_TRACK_ROW *r = gcKELDINIT_TRACK; r->id; r++) {
            uint8_t text[256];
            // The table holds C strings, so each name is converted to the length-prefixed form
            // before the comparison.
            STR_C2P(r->name, text);
            if (STR_COMPARE(text, name) != 0) continue;
            if (code) *code = r->id;
            return 1;
        }
    }
    // A null name and an unmatched one both end here; 0 cannot be a track's code, since it ends
    // the table.
    if (code) *code = 0;
    return 0;
}

void _KELD_VOCAB_RESET(void)
{
    if (gKELDREM_COMP_CURS) NTM_CURS_DISPOSE(&gKELDREM_COMP_CURS);
    gKELDREM_COMP_CURS = nullptr;
}
