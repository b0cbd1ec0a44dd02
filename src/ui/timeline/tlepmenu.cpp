/*
 * tlepmenu.cpp -- the edit pane's menu enable states (tlepmenu.h).
 */
#include "ui/timeline/tlepmenu.h"

#include "gui/menu.h"
#include "ui/timeline/tlerec.h"

std::vector<KELD_GUI_TLE_MENU_ITEM> KELD_GUI_TLE_EDIT_MENU_STATES(const KELD_GUI_TLE_EDIT_MENU_STATE &s)
{
    constexpr uint32_t P_IN = KELD_GUI_TLE_MARK_PLAYER_IN, P_OUT = KELD_GUI_TLE_MARK_PLAYER_OUT,
                       R_IN = KELD_GUI_TLE_MARK_RECORDER_IN, R_OUT = KELD_GUI_TLE_MARK_RECORDER_OUT;
    const bool tl = s.timeline != 0;
    const auto has = [&s](uint32_t marks) { return (s.marks & marks) == marks; };
    std::vector<KELD_GUI_TLE_MENU_ITEM> out;
    const auto put = [&out](int16_t menu, int16_t item, bool on) { out.push_back({menu, item, uint8_t(on)}); };
    constexpr int16_t T = KELD_GUI_TLE_MENU_TIMELINE, M = KELD_GUI_TLE_MENU_MARKS, G = KELD_GUI_TLE_MENU_GOTO,
                      C = KELD_GUI_TLE_MENU_CLEAR;
    put(T, 1, s.selection);
    put(T, 2, has(R_IN | R_OUT));
    for (int16_t item : {11, 12, 14, 15, 16, 18, 20, 29}) put(T, item, tl);
    put(T, 28, tl && (s.rights4 & KELD_GUI_TLE_RIGHT_FILING) && s.filingView);
    put(T, 8, tl && !s.playerFollow && s.contentAtLocator);
    put(T, 9, tl && s.clipLoaded);
    put(T, 21, tl && s.timelineObject);
    put(M, 1, s.clipLoaded);
    put(M, 2, s.clipLoaded);
    put(M, 3, tl);
    put(M, 4, tl);
    put(G, 1, has(P_IN));
    put(G, 2, has(P_OUT));
    put(G, 3, has(R_IN));
    put(G, 4, has(R_OUT));
    for (int16_t item : {6, 7, 8, 9}) put(G, item, tl);
    put(C, 1, has(P_IN));
    put(C, 2, has(P_OUT));
    put(C, 3, (s.marks & (P_IN | P_OUT)) != 0);
    put(C, 4, has(R_IN));
    put(C, 5, has(R_OUT));
    put(C, 6, (s.marks & (R_IN | R_OUT)) != 0);
    return out;
}

void KELD_GUI_TLE_EDIT_MENU_APPLY(const KELD_GUI_TLE_EDIT_MENU_STATE &s)
{
    for (const KELD_GUI_TLE_MENU_ITEM &i : KELD_GUI_TLE_EDIT_MENU_STATES(s))
        if (CPMENU *menu = CP_MENU_GET_REF(i.menu)) CP_MENU_SET_ITEM_ENABLE(menu, i.item, i.on);
}
