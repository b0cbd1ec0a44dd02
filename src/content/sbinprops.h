/*
 * sbinprops.h -- the property lists the smart-bin filter editor and the
 * content engine's clients share: the property definitions ('PROP') and
 * the flavours ('FLAV') of the resource base, one cursor each on the
 * current client's resource connection, kept in the record pickers' cursor
 * cache (app/tabpop.h) so that every user of the two tables reads the same
 * cursor.
 *
 * Only definitions whose 'FLAG' has KELDCOM_SBIN_PROP_LISTED are offered;
 * of records with the same id the first counts. A property not listed is a
 * text ('TEXT') named by string 22 of list 3350.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct NTM_CURS;

constexpr uint32_t KELDCOM_SBIN_PROP_LISTED = 0x20;
constexpr uint32_t KELDCOM_SBIN_PROPS_CURSOR_FLAGS = 0x20081;   // raw, empty query at mount, no mount wait

// Told once, when the definitions have arrived (at once when they are there).
typedef void (*KELDCOM_SBIN_PROPS_READY)(uintptr_t refcon);

// Opens the shared lists once (later calls query them again). ready may be
// null. 1; 0 (reported) when a cursor cannot be opened.
int32_t KELDCOM_SBIN_GUI_PROPS_INIT(KELDCOM_SBIN_PROPS_READY ready, uintptr_t refcon);
// Whether the definitions have arrived.
bool KELDCOM_SBIN_GUI_PROPS_LOADED(void);
// The waiting ready call with this refcon forgotten (its editor went).
void KELDCOM_SBIN_GUI_PROPS_FORGET(uintptr_t refcon);
// The shared cursors (null before the init).
NTM_CURS *KELDCOM_SBIN_GUI_PROPS_CURSOR(void);
NTM_CURS *KELDCOM_SBIN_GUI_FLAVORS_CURSOR(void);
// Whether record `row` of the definitions' list is offered: its FLAG has
// 0x20 and no record before it in the list has its id.
bool KELDCOM_SBIN_GUI_PROP_OFFERED(uint32_t row);

// The value type of a listed property; 0 when it is not listed (the lists
// are opened when they are not).
uint32_t KELDCOM_SBIN_GUI_PROP_FLAVOR(uint32_t property);
// A property's name (length-prefixed, 256 bytes), value type and class
// (sbinedit.h); a property not listed is a text of string 22's name.
void _KELDCOM_SBIN_GUI_SETUP_PROP_NAME(uint32_t property, uint32_t *valueType, uint32_t *propertyClass,
                                       uint8_t *name);
// A flavour's 'NAME' (length-prefixed, 256 bytes); empty when not found.
void KELDCOM_SBIN_GUI_FLAVOR_NAME(uint32_t flavour, uint8_t *name);

int32_t _KELDCOM_SBIN_GUI_SETUP_PROP_CURS(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
// The lists closed and the cache's entries dropped (tests, the end).
void _KELDCOM_SBIN_GUI_PROPS_RESET(void);
