// playout_lines.h -- what a test reads from and writes to the stand-in
// playout system's station tables (tests/support/playout.h) over its
// control client: a rundown's block header placed the way the playout
// system places it, and a station's running order as lines.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/basehelp.h"
#include "comm/client.h"
#include "core/cpt.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "events/evmkeldtv.h"
#include "support/playout.h"
#include "support/support.h"

// Eight upper-case hexadecimal digits.
inline std::string PLAYOUT_TEST_HEX8(uint32_t v)
{
    char t[9];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// The block header of a playlist (its tag "unpacked") at line `order` of
// station n's running order, as the playout system places a rundown it
// was told of: whether it was written.
inline bool PLAYOUT_TEST_PLACE_BLOCK(CLS_CLIENT *control, uint32_t n, uint32_t playlist, const char *name,
                                     const CPT &start, uint32_t order)
{
    BASE_EVENT e{};
    uint8_t tag[31];
    KELDEVM_KELDTV_TAG_MAKE(playlist, 0, 0, true, tag);
    memcpy(e.memo, tag, tag[0] + 1u);
    STR_C2P(name, e.name);
    e.start = start;
    e.data.order = order;
    NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, playoutStationTable(n), NTM_CURS_F_RAW, control, nullptr, 0);
    const bool ok = c && PLAYOUT_TEST_EVENTS_SELECT(c, &e, 1) && NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    if (c) NTM_CURS_DISPOSE(&c);
    return ok;
}

// Station n's lines in line-number order: "number|title|clip|what", what
// the tag's item id ("head" for the header line), or with `tags` the tag
// as it stands; " done" follows a played line's. ids (when given) maps
// each line number to its record id.
inline std::vector<std::string> PLAYOUT_TEST_STATION_LINES(CLS_CLIENT *control, uint32_t n,
                                                           std::map<uint32_t, uint32_t> *ids = nullptr,
                                                           bool tags = false)
{
    std::vector<std::pair<uint32_t, std::string>> rows;
    NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, playoutStationTable(n), NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY,
                               control, nullptr, 0);
    if (c && NTM_CURS_QUERY(c, nullptr, 1))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            BASE_EVENT e{};
            BASE_RECORD_TO_EVENT(c, i, &e, 0);
            BASE_SWIXEL_EVENT(&e);
            KELDEVM_KELDTV_LINE l;
            memcpy(l.data(), &e, l.size());
            const uint8_t *tag = l.data() + KELDEVM_KELDTV_TAG;
            KELDEVM_KELDTV_TAG_IDS t{};
            const int32_t kind = KELDEVM_KELDTV_TAG_PARSE(tag, &t);
            const uint32_t number = KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_NUMBER);
            std::string what = tags ? TEST_DB_TEXT(tag) : kind == 2 ? "head" : std::to_string(t.item);
            if (KELDEVM_KELDTV_U16(l, KELDEVM_KELDTV_STATE) >= KELDEVM_KELDTV_STATE_PLAYED) what += " done";
            rows.push_back({number, std::to_string(number) + "|" + TEST_DB_TEXT(l.data()) + "|" +
                                        std::to_string(KELDEVM_KELDTV_U32(l, KELDEVM_KELDTV_CLIP)) + "|" + what});
            if (ids) (*ids)[number] = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
    if (c) NTM_CURS_DISPOSE(&c);
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto &r : rows) out.push_back(r.second);
    return out;
}
