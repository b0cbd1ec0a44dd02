/*
 * clmmenu.h -- the client menu (3301) of the client manager: item 1 logs
 * on or off, the items after the separator carry their class (property 1)
 * and are enabled by the logged-on user's settings.
 *
 * Main thread only.
 */
#pragma once

// Item 1's text and state, the classed items' state.
void KELDCLM_MENU_ADJUST(void);
// The user logged off: the menu keeps item 1 only.
void _KELDCLM_MENU_LOGGED_OFF(void);
