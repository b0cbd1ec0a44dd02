/*
 * apbeedit.h -- the appearance and behaviour editor: its working state and
 * what each of its panes shows of the two records and stores back.
 *
 * The editor works on copies of the appearance and behaviour records kept
 * in CP_APBE_EDIT_STATE; only a confirmed dialog copies them back. A pane's
 * controls are exchanged with the copies through CP_APBE_EDIT_ITEMS, one
 * slot per item number of the pane's item list:
 *   - check boxes and radio buttons: value 0 or 1; pop-up menus: the item
 *     number; sliders and integer fields: the value;
 *   - the real-number field: real[]; colour pickers: rgb[] at the picker's
 *     swatch item; text fields: text[] (length-prefixed, at most 63);
 *   - enabled[]: whether the control takes input (loading sets it).
 *
 * Panes and their item lists:
 *   application (2023)  file flags 0-1, log flags 0-5, SMPTE format, the
 *                       idle-rate and yield sliders, time-code threshold
 *   behaviour (2022)    window, general, key and scroll flags, window
 *                       arrangement, file quiet time, copy buffer, beam sync
 *   fonts (2024)        sizes (items 1-5) and names (items 6-10) of fonts 1-5
 *   colours (2025)      look, seven colours, appearance flags 0-5
 *
 * Storing marks restart-needed when a value changes that takes effect only
 * after a restart: log flag 0, the SMPTE format, window flag 4, beam sync,
 * a font name, appearance flags 0, 1 and 3.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/apbe.h"
#include "core/types.h"
#include "gui/wind.h"

struct CPPANE;
struct CPWIND;
struct CPDD_FLAVOR;

// The drag flavour of a whole appearance record: 440 bytes, big-endian as
// stored.
constexpr uint32_t CP_APBE_FLAVOR = CP_FOURCC("aPPe");

struct CP_APBE_EDIT_STATE {
    CP_APBE_APPE appearance;   // the copy being edited
    CP_APBE_BEHA behaviour;    // the copy being edited
    CPPANE *panes;             // the container on item 4
    CPWIND *currentPane;       // set by a pane on message 18, cleared on 19
    uint8_t restartNeeded;
};

constexpr int CP_APBE_EDIT_MAX_ITEM = 40;

struct CP_APBE_EDIT_ITEMS {
    int32_t value[CP_APBE_EDIT_MAX_ITEM];
    double real[CP_APBE_EDIT_MAX_ITEM];
    CP_RGB rgb[CP_APBE_EDIT_MAX_ITEM];
    uint8_t text[CP_APBE_EDIT_MAX_ITEM][64];
    uint8_t enabled[CP_APBE_EDIT_MAX_ITEM];
};

// Pane ids (CP_PANE_ADD), in tab order 2, 1, 3, 4, 5, 6.
enum : uint32_t {
    CP_APBE_PANE_BEHAVIOUR = 1,
    CP_APBE_PANE_APPLICATION = 2,
    CP_APBE_PANE_FONTS = 3,
    CP_APBE_PANE_COLOURS = 4,
    CP_APBE_PANE_FILES = 5,
    CP_APBE_PANE_VERSION = 6,
};

typedef void (*CP_APBE_EDIT_LOAD_PROC)(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items);
typedef void (*CP_APBE_EDIT_STORE_PROC)(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items);

// Loading fills every slot the pane has (others stay as they were);
// storing reads them back into the copies.
void _CP_APBE_EDIT_APP_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_APP_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_BE_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_BE_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_FO_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_FO_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_CO_LOAD(const CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_ITEMS *items);
void _CP_APBE_EDIT_CO_STORE(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items);
// A click on a font name field (items 6..10): the font list opens on the
// field's name; a chosen font replaces it and marks restart-needed.
// 1 when a font was chosen.
int32_t _CP_APBE_EDIT_FO_PICK(CP_APBE_EDIT_STATE *s, int32_t item, CP_APBE_EDIT_ITEMS *items);
// The colour pickers' and the alternate face's enabling for a look and the
// state of the system-highlight check box (also after a preset or drop).
void _CP_APBE_EDIT_CO_ENABLE(CP_APBE_EDIT_ITEMS *items);

// Defaults on the shown pane: the copies are set aside, replaced by the
// defaults (with the application's changes), loaded into the pane's
// controls, and put back; only the controls change.
void _CP_APBE_EDIT_DEFAULTS(CP_APBE_EDIT_STATE *s, CP_APBE_EDIT_LOAD_PROC load, CP_APBE_EDIT_ITEMS *items);
// Preset n (context menu of the colours pane) into the controls: applied
// to a scratch copy that is loaded, the copy itself unchanged.
void _CP_APBE_EDIT_PRESET(CP_APBE_EDIT_STATE *s, int32_t preset, CP_APBE_EDIT_ITEMS *items);

// Item 1 of the colours pane. DRAG: when the click starts a drag, the
// controls are stored into the copy, the whole record is dragged as
// 'aPPe' and the copy is put back; 0 when the click is no drag (the caller
// opens the preset menu). DROP: an 'aPPe' entry of 440 bytes loads the
// controls as a preset does; 0 when there is none.
int32_t _CP_APBE_EDIT_CO_DRAG(CP_APBE_EDIT_STATE *s, const CP_APBE_EDIT_ITEMS *items, CPWIND *pane, uint32_t index);
int32_t _CP_APBE_EDIT_CO_DROP(CP_APBE_EDIT_STATE *s, CPDD_FLAVOR *entries, int32_t count, CP_APBE_EDIT_ITEMS *items);

// Private pane messages: store the controls into the copies; load them.
enum : int16_t {
    CP_APBE_PM_STORE = 1000,
    CP_APBE_PM_LOAD = 1001,
};

// The controls layer sees every message of a pane first: on 18 it makes
// the pane's controls (sliders, pop-ups, typed fields, colour pickers)
// before the hook loads them from the copies, and it takes the hits that
// open dialogs of its own. Non-zero: handled, the hook answers 1.
struct CP_APBE_EDIT_HANDLERS {
    int32_t (*paneMessage)(CPWIND *pane, uint32_t paneID, int16_t msg, int16_t index, CP_APBE_EDIT_STATE *s);
};
extern CP_APBE_EDIT_HANDLERS gCP_APBE_EDIT_HANDLERS;

// Pane window hooks; the user data is the state. Each loads its controls
// on 18 (and becomes the current pane), forgets itself on 19, and answers
// the two private messages. The colours pane also takes item 1's drag,
// its preset menu (62) and drops (36); the fonts pane opens the font list
// on a click on a name field.
uint32_t _CP_APBE_EDIT_APP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                void *user);
uint32_t _CP_APBE_EDIT_BE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);
uint32_t _CP_APBE_EDIT_FO_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);
uint32_t _CP_APBE_EDIT_CO_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *user);

// The idle-rate slider (0..200): v = countdown - idle speed + 100. Storing
// v = 200 gives speed 0 and countdown 100; v < 100 speed 100 - v and no
// countdown; otherwise speed 1 and countdown v - 100.
int32_t _CP_APBE_EDIT_IDLE_SLIDER(const CP_APBE_BEHA *b);
void _CP_APBE_EDIT_IDLE_SLIDER_STORE(CP_APBE_BEHA *b, int32_t v);
// Captions of the two sliders (strings of list 2004).
void _CP_APBE_EDIT_IDLE_CAPTION(int32_t v, uint8_t *out);
void _CP_APBE_EDIT_YIELD_CAPTION(int32_t v, uint8_t *out);
