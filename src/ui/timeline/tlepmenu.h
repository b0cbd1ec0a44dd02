/*
 * tlepmenu.h -- the enable states of the edit pane's menus: marks (101),
 * go to (102), clear (103) and Timeline (3317), from what the pane holds.
 *
 *   menu  items              on when
 *   3317  1                  the timeline has a time selection
 *         2                  both recorder marks are set
 *         11 12 14 15 16
 *         18 20 29           a timeline is shown
 *         28                 a timeline is shown, rights word 4 has bit
 *                            0x40 and the filing view is there
 *         8                  a timeline, no player follow flags, content
 *                            at the locator
 *         9                  a timeline and a clip loaded in the player
 *         21                 a timeline and its timeline object
 *   101   1 2                a clip is loaded; 3 4 a timeline is shown
 *   102   1 2 3 4            that mark is set (player in, out, recorder
 *                            in, out); 6 7 8 9 a timeline is shown
 *   103   1 2                the player mark in, out is set; 3 either
 *         4 5                the recorder mark in, out is set; 6 either
 *
 * Timeline items 19, 23 to 26, 30 and 32 are not changed here; a menu the
 * menu bar does not have is skipped. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

enum : int16_t {
    KELD_GUI_TLE_MENU_MARKS = 101,
    KELD_GUI_TLE_MENU_GOTO = 102,
    KELD_GUI_TLE_MENU_CLEAR = 103,
    KELD_GUI_TLE_MENU_TIMELINE = 3317,
};
// Items of the Timeline menu.
enum : int16_t {
    KELD_GUI_TLE_I_MARKS_FROM_SELECTION = 1,
    KELD_GUI_TLE_I_SELECTION_FROM_MARKS = 2,
    KELD_GUI_TLE_I_MATCH_FRAME = 8,
    KELD_GUI_TLE_I_FIND_FRAME = 9,
    KELD_GUI_TLE_I_AUDIO_PROXIES = 11,
    KELD_GUI_TLE_I_VIDEO_THUMBNAILS = 12,
    KELD_GUI_TLE_I_PAUSE = 14,
    KELD_GUI_TLE_I_MAGNETISM = 15,
    KELD_GUI_TLE_I_LEVEL_EDITING = 16,
    KELD_GUI_TLE_I_DELETE_TRACKS = 18,
    KELD_GUI_TLE_I_NEW_TIMELINE = 19,
    KELD_GUI_TLE_I_DUPLICATE = 20,
    KELD_GUI_TLE_I_PROPERTIES = 21,
    KELD_GUI_TLE_I_FUNCTION_FIRST = 23,   // 23 .. 26: functions 1 .. 4
    KELD_GUI_TLE_I_FUNCTION_LAST = 26,
    KELD_GUI_TLE_I_FILING = 28,
    KELD_GUI_TLE_I_SEND = 29,
    KELD_GUI_TLE_I_FINAL_VERSION = 30,
    KELD_GUI_TLE_I_ABOUT = 32,
};
// Go-to items 6 .. 9 and their locator modes.
constexpr int16_t KELD_GUI_TLE_I_GOTO_START = 6, KELD_GUI_TLE_I_GOTO_LAST = 9;

// Rights word 4 (settings.uiMasks[2]): the filing commands.
constexpr uint32_t KELD_GUI_TLE_RIGHT_FILING = 0x40;

struct KELD_GUI_TLE_EDIT_MENU_STATE {
    uint32_t marks;            // KELD_GUI_TLE_MARK_* bits of the marks set
    uint8_t timeline;          // a timeline is shown
    uint8_t selection;         // the timeline has a time selection
    uint8_t clipLoaded;        // a clip is loaded in the player
    uint8_t contentAtLocator;  // the timeline has content at the locator
    uint8_t timelineObject;    // the shown timeline's object is open
    uint8_t filingView;        // the filing window is there to open
    uint32_t playerFollow;     // the player's follow flags
    uint32_t rights4;          // rights word 4
};

struct KELD_GUI_TLE_MENU_ITEM {
    int16_t menu;
    int16_t item;
    uint8_t on;
};

// The state's item (menu, item) as the table decides it; -1 when the
// table does not decide it.
int32_t KELD_GUI_TLE_EDIT_MENU_ITEM_ON(const KELD_GUI_TLE_EDIT_MENU_STATE &s, int16_t menu, int16_t item);
// Every item the table decides, in the table's order.
std::vector<KELD_GUI_TLE_MENU_ITEM> KELD_GUI_TLE_EDIT_MENU_STATES(const KELD_GUI_TLE_EDIT_MENU_STATE &s);
// The states set into the application's menus (missing menus skipped).
void KELD_GUI_TLE_EDIT_MENU_APPLY(const KELD_GUI_TLE_EDIT_MENU_STATE &s);
