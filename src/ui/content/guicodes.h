/*
 * guicodes.h -- the window classes and window messages of the content and
 * timeline windows, named once here for every GUI folder.
 *
 * Windows find each other by class (written into the window record after
 * creation). Window messages go with CP_WIND_SEND_EVENT to the windows in
 * window-list order until one answers non-zero; the timeline messages
 * carry a timeline broadcast record. Codes of these ranges that the
 * application framework or the message bus know are named there:
 * KELD_APPL_CLASS_* and KELD_APPL_WM_* (app/applwm.h; the content
 * navigator 3303, the timeline editor 3315 and the other specials, File
 * new 3326 and reload 3342, View set-up 3347 and chosen 3348) and the bus
 * events KELDACM_EVENT_* (app/imc.h: material move 3300, flatten progress
 * 3304, material changed 3323, proxy done 3324, proxy progress 3325).
 */
#pragma once
#include <cstdint>

#include "app/applwm.h"
#include "app/imc.h"
#include "core/types.h"

// Window classes.
enum : uint32_t {
    KELD_GUI_CLASS_CLIP_VIEW = 3300,
    KELD_GUI_CLASS_MATERIAL = 3301,
    KELD_GUI_CLASS_FINAL_VERSION = 3322,
    KELD_GUI_CLASS_CONTAINER = 3323,
    KELD_GUI_CLASS_FINDER = 3326,
    KELD_GUI_CLASS_MARKER = 3328,          // and the pane windows of marker elements
    KELD_GUI_CLASS_PROJECT = 3329,
    KELD_GUI_CLASS_CLIP_MATERIAL = 3330,
    KELD_GUI_CLASS_PROJECT_PANE = CP_FOURCC("FIND"),   // the pane windows of project elements
};

// Window messages.
enum : uint32_t {
    KELD_GUI_WM_SPOT_NOTICE = 3301,        // spot pane to its host; code in the first small argument
    KELD_GUI_WM_TLE_TIMELINE = 3306,       // the editor's timeline must change (project, timeline)
    KELD_GUI_WM_TL_LOADED = 3307,
    KELD_GUI_WM_TL_LOCATOR = 3308,
    KELD_GUI_WM_TL_MARKS = 3309,           // mark in or out changed
    KELD_GUI_WM_TL_TRIM_START = 3310,      // must be answered, else the trim is refused
    KELD_GUI_WM_TL_TRIM_END = 3311,
    KELD_GUI_WM_TL_SLIP_START = 3312,      // must be answered, else the slip is refused
    KELD_GUI_WM_TL_SLIP_END = 3313,
    KELD_GUI_WM_TL_LEVEL_SET = 3314,       // the id of the level track set is wanted
    KELD_GUI_WM_TL_CLIP_DROPPED = 3315,
    KELD_GUI_WM_TL_CHANGED = 3316,         // changed elsewhere, or its level data changed
    KELD_GUI_WM_TL_ROUTING_ROW = 3317,
    KELD_GUI_WM_TLE_PLAYER_COMMAND = 3318,
    KELD_GUI_WM_CLIP_CREATED = 3319,       // clip id, creator
    KELD_GUI_WM_AV_MONITOR_CLICK = 3327,   // a click on the picture, or a reload request
    KELD_GUI_WM_SUBCLIP_MADE = 3328,       // also an event to every station
    KELD_GUI_WM_TL_OWN_CHANGE_STORED = 3332,
    KELD_GUI_WM_TLE_LEVELS = 3333,         // audio levels unsaved, or stored
    KELD_GUI_WM_CLIP_VIEW_FIND = 3341,     // the view that lists a clip
    KELD_GUI_WM_MARKER_WIND_FIND = 3343,   // the marker window of a clip
    KELD_GUI_WM_CLIP_VIEW_POSITION = 3344, // move its player to a position
    KELD_GUI_WM_TEMPLATE_POSSIBLE = 3350,  // may a new project be made from a template here
};
