/*
 * comgui.h -- the content client's calls into the content GUI and the
 * administration GUI: the project window, its element and bin selection,
 * menu items and the access-rights dialog. Each forwards to the entry of
 * gKELDCOM_GUI_HANDLERS (comhooks.h) that the GUI fills at start-up with
 * its own function of the window's name; an empty entry reports why and
 * answers 0 (null).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPMENU;
struct KELDACM_CLIENT_INFO;

// Bit every project window is opened with.
constexpr uint32_t KELDCOM_GUI_PROJECT_WIND_ALWAYS = 0x4;

CPWIND *KELDCOM_GUI_PROJECT_WIND_NEW(uint32_t project, KELDACM_CLIENT_INFO *info, uint32_t options);
void *KELDCOM_GUI_PROJECT_ELEMENT_GET(CPWIND *window);
// A bin of the element by name, or by id when name is null; 1 when selected.
int32_t KELDCOM_GUI_PROJECT_BIN_SELECT(void *element, const uint8_t *name, uint32_t bin);
// text: length-prefixed, in the user's encoding. 0 when not appended.
int32_t KELDCOM_GUI_MENU_APPEND_ITEM(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu);
// The modal access-rights dialog of one thing; its result, 0 without it.
int32_t KELDCOM_GUI_REM_AXES_DLG(uint32_t thingType, uint32_t record, const uint8_t *name);
int32_t KELDGUI_REM_EDIT_DSTPROPS(uint8_t *setup, KELDACM_CLIENT_INFO *info, uint32_t flags);
