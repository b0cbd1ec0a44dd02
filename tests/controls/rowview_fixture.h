/*
 * rowview_fixture.h -- a row view's world: a window whose owner draws
 * cells from a table of texts, hands row-view hits to the click handler
 * and records the result, with helpers to click rows and read selections.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/rowedit.h"
#include "controls/rowview.h"
#include "core/input.h"
#include "kinds_fixture.h"

// The owner's data: cell texts by row, and header texts by column.
inline std::vector<std::vector<std::string>> gRows;
inline std::vector<std::string> gHeaders;
inline std::vector<CP_RECT> gCellsDrawn;   // code 2 cells, in order
inline std::vector<uint16_t> gColumnsClicked;
inline int32_t gAcceptColumn = 1;
inline uint32_t gLastResult = 99;
inline uint16_t gLastColumn;
inline N_RV *gRV;
// Set: the owner tracks row clicks itself with this row-move procedure.
inline N_RV_SWAPPROC gSwapProc;

inline void ownerDraw(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t)
{
    CPGDI *g = N_RV_GET_GDI(rv);
    std::string s;
    if (code == N_RV_CODE_CELL) {
        gCellsDrawn.push_back(cell);
        if (row < gRows.size() && column < gRows[row].size()) s = gRows[row][column];
    } else if (code == N_RV_CODE_HEADER && column < gHeaders.size()) {
        s = gHeaders[column];
    }
    if (!s.empty()) DRW_STRING(g, TEST_PSTR(s.c_str()));
}

inline int32_t columnClick(N_RV *, uint32_t column, int32_t)
{
    gColumnsClicked.push_back(uint16_t(column));
    return gAcceptColumn;
}

// The owner hands hits on the row view to the click handler, as most do.
inline uint32_t ownerHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user)
{
    if (msg == CP_WM_HIT && gRV && index == int16_t(gRV->element)) {
        gWindMsgs.push_back({w, msg, a, index, e});
        if (gSwapProc) N_RV_HANDLE(gRV, 0, columnClick, gSwapProc, nullptr);
        else gLastResult = N_RV_HANDLE_EXTENDED(gRV, columnClick, nullptr, &gLastColumn);
        return 1;
    }
    return recordingHook(w, msg, a, index, e, b, user);
}

inline std::vector<std::vector<std::string>> numbered(uint32_t n, uint32_t columns = 3)
{
    std::vector<std::vector<std::string>> rows(n);
    for (uint32_t r = 0; r < n; r++)
        for (uint32_t c = 0; c < columns; c++) rows[r].push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    return rows;
}

class RowViewTest : public KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        gRows.clear();
        gHeaders = {"Name", "Size", "Kind"};
        gCellsDrawn.clear();
        gColumnsClicked.clear();
        gAcceptColumn = 1;
        gLastResult = 99;
        gRV = nullptr;
        gSwapProc = nullptr;
        w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT | CP_VIEW_K_CLOSE, ownerHook, nullptr, 0, nullptr, 0);
        ASSERT_NE(w, nullptr);
        CP_VIEW_SET_SIZE(w->view, 500, 400, 0);
    }
    void TearDown() override
    {
        gRV = nullptr;
        KindsTest::TearDown();
    }
    // A row view at element 1 over `r` with a vertical bar (2) unless told
    // otherwise; the record's other fields from `setup`.
    N_RV *make(CP_RECT r, uint32_t options, uint16_t header = 16, uint16_t rowHeight = 18,
               void (*setup)(N_RV &) = nullptr)
    {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &r, 0, nullptr, nullptr);
        for (uint16_t i = 2; i <= 6; i++) {
            const CP_RECT b{0, 0, 16, 16};
            CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i, &b, 0, nullptr, nullptr);
        }
        rec = {};
        rec.element = 1;
        rec.vBar = 2;
        rec.columnCount = 3;
        rec.rowHeight = rowHeight;
        rec.headerHeight = header;
        rec.slots[0].width = 60;
        rec.slots[1].width = 50;
        rec.slots[2].width = 70;
        if (setup) setup(rec);
        gRV = N_RV_INIT_EXTENDED(&rec, w, ownerDraw, options);
        return gRV;
    }
    void show()
    {
        CP_WIND_SHOW(w);
        run();
    }
    // One click, never taken as the second of a double click.
    void click(int16_t v, int16_t h, uint16_t mods = 0)
    {
        PLAT_HL_TICKS(40);
        const CP_POINT g = global(w, v, h);
        PLAT_HL_CLICK(g.v, g.h, 1, mods);
        run();
    }
    void clickRow(uint32_t row, uint16_t mods = 0)
    {
        click(int16_t(gRV->rowsRect.top + (int32_t(row) - int32_t(gRV->firstVisible)) * gRV->rowHeight + 2),
              int16_t(gRV->rowsRect.left + 5), mods);
    }
    std::vector<uint32_t> selected()
    {
        std::vector<uint32_t> out;
        for (uint32_t r = 0; r < gRV->rowCount; r++)
            if (N_RV_GET_SELECTED(gRV, r)) out.push_back(r);
        return out;
    }
    int count(int16_t msg)
    {
        int n = 0;
        for (const WindMsg &m : gWindMsgs) n += m.w == w && m.msg == msg;
        return n;
    }
    uint32_t px(int16_t v, int16_t h)
    {
        const CP_POINT g = global(w, v, h);
        return PLAT_HL_PIXEL(g.v, g.h) & 0xFFFFFF;
    }
    CPWIND *w = nullptr;
    N_RV rec{};
};
