/*
 * recview_fixture.h -- a real base with a clips table and a document
 * window holding a record view (list 1, bars 2 and 3, new 4, delete 5,
 * query 6, edit 7) whose hook hands every message to the view first. A
 * row-draw hook (code 7) records the cells drawn and lets the view draw.
 */
#pragma once
#include <set>
#include <string>
#include <vector>

#include "controls/gui_world.h"
#include "controls/rowedit.h"
#include "core/input.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/db_world.h"
#include "db/fieldtext.h"
#include "db/hooks.h"
#include "dbui/queryedit.h"
#include "dbui/recdrag.h"
#include "dbui/recedit.h"
#include "dbui/recview.h"
#include "draw/draw.h"
#include "gui/clipboard.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/menu.h"

constexpr uint32_t kRvClips = CP_FOURCC("CLIP");
constexpr uint32_t kRvNotes = CP_FOURCC("NOTE");
constexpr uint32_t kRvName = CP_FOURCC("NAME");
constexpr uint32_t kRvNum = CP_FOURCC("NUM ");

struct DrawnCell {
    uint32_t row, column;
    CP_RECT cell;
};
inline std::vector<DrawnCell> gDrawn;
inline N_RV *gBoundRV;

inline int32_t TEST_RV_DRAW_HOOK(NTM_HOOK_PARAM *p, uintptr_t)
{
    gDrawn.push_back({p->index, p->event, *static_cast<const CP_RECT *>(p->view)});
    return 0;
}

inline uint32_t TEST_RV_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *)
{
    if (gBoundRV && NTM_UI_RV_HANDLE_EVENT(gBoundRV, w, msg, a, index, e, b)) return 1;
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

struct RecViewWorld : WithWindows<DbWorld> {
    CPWIND *w = nullptr;
    N_RV rec{};

    void SetUp() override
    {
        DbWorld::SetUp();
        gDrawn.clear();
        gBoundRV = nullptr;
        _CP_CLIP_RESET();
        makeTable(kRvClips, "Clips", {{kRvName, "Name", NTM_TYPE_STR31}, {kRvNum, "Number", NTM_TYPE_ULONG}});
        ASSERT_EQ(NTM_HOOK_REGISTER(NTM_HOOK_CUSTOM_RV_DRAW, 0, 0, 0, TEST_RV_DRAW_HOOK, 0), 1);
    }
    void TearDown() override
    {
        if (gBoundRV) NTM_UI_RV_DETTACH(gBoundRV);
        gBoundRV = nullptr;
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            NTM_CURS_DISPOSE(&c);
        }
        _NTM_HOOK_DISPOSE_ALL();
        _CP_CLIP_RESET();
        DbWorld::TearDown();
    }
    struct FieldSpec {
        uint32_t id;
        const char *name;
        uint16_t type;
        uint32_t flags = 0;
    };
    void makeTable(uint32_t id, const char *name, std::vector<FieldSpec> fields)
    {
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_BEGIN(base, TEST_PSTR(name), id), 1);
        for (const FieldSpec &f : fields)
            ASSERT_EQ(NTM_BASE_TABLE_CREATE_FIELD(base, id, f.id, TEST_PSTR(f.name), f.type, 0, f.flags), 1);
        ASSERT_EQ(NTM_BASE_TABLE_CREATE_END(base, id), 1);
    }
    NTM_CURS *open(uint32_t tableId = kRvClips, uint32_t flags = 0)
    {
        NTM_CURS *c = NTM_CURS_NEW(kDbWorldBase, tableId, flags, nullptr, nullptr, 0);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // A record of the cursor's layout with the name and number filled.
    static std::vector<uint8_t> record(const NTM_CURS *c, uint32_t id, const char *name, uint32_t num)
    {
        std::vector<uint8_t> r(c->desc.d.recordSize, 0);
        NTM_PUT<uint32_t>(r.data(), id);
        r[NTM_HEADER_SIZE] = NTM_FILL_FILLED;
        if (const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, kRvName)) {
            STR_C2P(name, r.data() + f->offset);
            r[f->offset + f->size] = NTM_FILL_FILLED;
        }
        if (const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, kRvNum)) {
            NTM_PUT<uint32_t>(r.data() + f->offset, num);
            r[f->offset + f->size] = NTM_FILL_FILLED;
        }
        return r;
    }
    // Records named by the texts, numbered 10, 20, ... in the record list.
    static void fill(NTM_CURS *c, std::vector<std::string> names, uint32_t firstId = 1)
    {
        std::vector<uint8_t> all;
        for (size_t i = 0; i < names.size(); i++) {
            const std::vector<uint8_t> r = record(c, firstId + uint32_t(i), names[i].c_str(), uint32_t(10 * (i + 1)));
            all.insert(all.end(), r.begin(), r.end());
        }
        ASSERT_EQ(NTM_CURS_FOUND_SET(c, all.data(), uint32_t(names.size()), 1), 1);
    }
    static std::string text(NTM_CURS *c, uint32_t field, uint32_t index, int32_t sel = 0)
    {
        uint8_t t[256];
        NTM_CURS_DATA_TO_STRING(c, sel, field, index, t);
        return pstr(t);
    }
    static std::vector<std::string> names(NTM_CURS *c)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < c->recordCount; i++) out.push_back(text(c, kRvName, i));
        return out;
    }
    // The window and its bound record view; removeButton 0 leaves the
    // delete button out.
    N_RV *show(NTM_CURS *c, uint16_t removeButton = 5, uint32_t extra = 0)
    {
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, TEST_RV_WINDOW_HOOK, nullptr, 0, nullptr, 0);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        CP_VIEW_SET_SIZE(w->view, 520, 300, 0);
        CP_VIEW_SET_POS_EXTENDED(w->view, 50, 50, 0);
        const CP_RECT r{20, 20, 20 + 16 + 18 * 6, 420};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr);
        for (uint16_t i = 2; i <= 7; i++) {
            const CP_RECT b{0, 0, 16, 16};
            CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i, &b, 0, nullptr, nullptr);
        }
        rec = {};
        rec.element = 1;
        rec.vBar = 2;
        rec.hBar = 3;
        rec.addButton = 4;
        rec.removeButton = removeButton;
        rec.thirdButton = 6;
        rec.fourthButton = 7;
        rec.headerHeight = 16;
        rec.rowHeight = 18;
        for (N_RV_SLOT &s : rec.slots) s.width = 80;
        uint32_t o = N_RV_O_HBAR | N_RV_O_MULTI | N_RV_O_ADD | N_RV_O_THIRD | N_RV_O_FOURTH | extra;
        if (removeButton) o |= N_RV_O_REMOVE;
        N_RV *rv = N_RV_INIT_EXTENDED(&rec, w, NTM_UI_RV, o);
        EXPECT_NE(rv, nullptr);
        if (!rv) return nullptr;
        if (!removeButton) CP_ELEMENT_KILL(w, CP_ELEMENT_FIND_BY_INDEX(w->elements, 5));
        EXPECT_EQ(NTM_UI_RV_ATTACH(rv, c, 0), 1);
        gBoundRV = rv;
        CP_WIND_ADD_FOCUS(w, 1);
        CP_WIND_SHOW(w);
        run();
        CP_WIND_SETFOCUS(w, 1);
        run();
        return rv;
    }
    void click(int16_t v, int16_t h, uint16_t mods = 0)
    {
        PLAT_HL_TICKS(40);
        const CP_POINT p{v, h};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &p, &g);
        PLAT_HL_CLICK(g.v, g.h, 1, mods);
        run();
    }
    // A click on the header of the slot showing field `column`.
    void clickHeader(uint32_t column, uint16_t mods = 0)
    {
        int16_t left = rec.rowsRect.left;
        for (uint16_t i = 0; i < rec.columnCount; i++) {
            if (N_RV_SLOT_HIDDEN(rec.slots[i])) continue;
            if (N_RV_SLOT_NUMBER(rec.slots[i]) == column) break;
            left = int16_t(left + rec.slots[i].width);
        }
        click(int16_t(rec.elementRect.top + 5), int16_t(left + 20), mods);
    }
    void clickRow(uint32_t row, uint16_t mods = 0)
    {
        click(int16_t(rec.rowsRect.top + (int32_t(row) - int32_t(rec.firstVisible)) * rec.rowHeight + 4),
              int16_t(rec.rowsRect.left + 5), mods);
    }
    // The header text of a column as the view draws it.
    std::string header(uint32_t column)
    {
        gSTRCAPSTATE = 1;
        gSTRCAP[0] = 0;
        N_RV_CALLROWDRAW(&rec, N_RV_CODE_HEADER, 0, column, rec.headerRect, 0, N_RV_MODE_CAPTURE);
        gSTRCAPSTATE = 0;
        return pstr(gSTRCAP);
    }
    std::vector<uint32_t> drawnRows()
    {
        std::vector<uint32_t> rows;
        for (const DrawnCell &d : gDrawn)
            if (rows.empty() || rows.back() != d.row) rows.push_back(d.row);
        return rows;
    }
    void drain()
    {
        for (int i = 0; i < 2000 && !NTM_JOB_CUE_EMPTY(base); i++) _NTM_JOB_IDLE_ALL(base);
    }
    // The named records stored in the clips table (numbers 10, 20, ...),
    // then a cursor holding them all.
    NTM_CURS *stored(std::vector<std::string> texts)
    {
        NTM_CURS *c = open();
        if (!c) return nullptr;
        EXPECT_EQ(NTM_CURS_SELECTION_CREATE(c, uint32_t(texts.size()), 1), 1);
        for (uint32_t i = 0; i < texts.size(); i++) {
            uint8_t t[256];
            STR_C2P(texts[i].c_str(), t);
            const uint32_t n = 10 * (i + 1);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kRvName, i, t, t[0] + 1u, 0);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kRvNum, i, &n, 4, 0);
        }
        EXPECT_NE(NTM_CURS_SELECTION_INSERT(c, 1), 0);
        NTM_CURS_DISPOSE(&c);
        drain();
        c = all(kRvClips);
        EXPECT_NE(c, nullptr);
        if (c) {
            NTM_CURS_UNSORT(c);
            EXPECT_EQ(NTM_CURS_SORT(c, 0, kRvNum, 0, NTM_CURS_SORT_ADD), 1);
            NTM_CURS_SORT(c, 0, 0, 0, NTM_CURS_SORT_NOW);
        }
        return c;
    }
    // Every record of a table, by a fresh query.
    NTM_CURS *all(uint32_t tableId)
    {
        return NTM_CURS_NEW_BY_ALL(kDbWorldBase, tableId, nullptr, 0);
    }
};
