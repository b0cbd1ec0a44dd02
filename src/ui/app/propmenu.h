/*
 * propmenu.h -- the property forms' visual settings as a menu: the presets
 * of the open list, then the current record's own item when it is none of
 * them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPMENU;

int32_t KELD_REM_PROP_FORM_VISUAL_SETTINGS_MENU_ADD_ITEMS(CPMENU *menu, const void *current, uint32_t *selected);
