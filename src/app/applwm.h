/*
 * applwm.h -- the window classes and window messages the application
 * framework itself knows: the windows its menus open or rule on, and the
 * messages its File and View menus send to the windows. The windows are
 * the GUI folders'; the other classes and messages of the content and
 * timeline windows are named with them (ui/content/guicodes.h).
 */
#pragma once
#include <cstdint>

// Window classes: the client menu's specials (each item's value is its
// window's class) and the windows the File menu asks.
enum : uint32_t {
    KELD_APPL_CLASS_NAVIGATOR = 3303,          // content navigator; imports and exports
    KELD_APPL_CLASS_EVENT_NAVIGATOR = 3304,
    KELD_APPL_CLASS_CONFIG_NAVIGATOR = 3310,
    KELD_APPL_CLASS_SPOTTER = 3311,
    KELD_APPL_CLASS_ROUTING = 3314,
    KELD_APPL_CLASS_TIMELINE_EDITOR = 3315,
    KELD_APPL_CLASS_FILING = 3318,
    KELD_APPL_CLASS_LIVE_ASSIST = 3321,        // allows File item 2
    KELD_APPL_CLASS_CONTINUOUS_INGEST = 3331,
};

// Window messages of the File menu (items 1 and 2, sent to the windows
// until one answers) and of the View menu (to the top window).
enum : uint32_t {
    KELD_APPL_WM_FILE_NEW = 3326,       // make a new item here
    KELD_APPL_WM_FILE_RELOAD = 3342,    // reload or import
    KELD_APPL_WM_VIEW_SETUP = 3347,
    KELD_APPL_WM_VIEW_CHOSEN = 3348,
};
