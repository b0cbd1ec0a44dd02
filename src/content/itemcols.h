/*
 * itemcols.h -- the property columns of a project object opened with
 * KELD_COM_PROJECT_F_COLUMNS: up to ten thing properties shown beside
 * every visible item (item fields 10 to 19).
 *
 * Values are cached per (thing, property, thing type) in one array kept
 * in that order and searched by halving. A value is read only when asked
 * for after the current bin's item query completed, with at most
 * KELD_COM_PROJECT_MAX_READS reads in flight; the rest wait and start as
 * reads end (a failed read frees its place too and leaves its value
 * empty). A value that arrives tells the owner with message 11 (the
 * visible index, the column's property id). The content engine's property
 * changes (bus event 72, caught once per process as 'mcpe') empty the
 * cached values named and read them again. A bin query, a change of the
 * columns and close forget the cache; answers to reads made before are
 * dropped.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct KELD_COM_PROJECT_OBJ;

constexpr uint32_t KELD_COM_PROJECT_MAX_COLUMNS = 10;
constexpr uint32_t KELD_COM_PROJECT_MAX_READS = 20;
constexpr uint32_t KELD_COM_PROJECT_VALUE_MAX = 99;   // characters of a cached value
constexpr uint32_t KELD_IMC_ID_PROJECT_EVENTS = CP_FOURCC("mcpe");

// count 0 clears the columns; needs the columns open bit.
int32_t KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(uint32_t id, const uint32_t *propertyIds, uint32_t count);

// Open: the application's columns and the cache; false when they cannot
// be made (the open fails).
bool _KELD_COM_PROJECT_COLUMNS_OPEN(KELD_COM_PROJECT_OBJ *p);
// Column n of the item at index of list (1 visible, 0 every link): 1 with
// the cached text (empty while unread); 0 when there is none yet (a read
// is asked for once the bin's items are complete).
int32_t _KELD_COM_PROJECT_PROPERTY_GET(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t column, uint32_t index,
                                       void *buffer);
// Forgets the cache (reads in flight are dropped when they answer).
void _KELD_COM_PROJECT_PROPERTY_ABORT_ALL(KELD_COM_PROJECT_OBJ *p);
// Event 72's entries (host order) for one object.
void _KELD_COM_PROJECT_PROPERTY_UPDATE(KELD_COM_PROJECT_OBJ *p, const uint8_t *entries, uint32_t count);
void _KELD_COM_PROJECT_COLUMNS_DISPOSE(KELD_COM_PROJECT_OBJ *p);
// The 'mcpe' hook.
int32_t _KELD_COM_PROJECT_IMC_EVENT_CATCHER(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                            uint32_t flags, int32_t mode);
// Reads in flight and cached values of an object (tests).
uint32_t _KELD_COM_PROJECT_PROPERTY_RUNNING(uint32_t id);
// The catcher is to be registered again (tests that reset the bus).
void _KELD_COM_PROJECT_EVENT_CATCHER_RESET(void);
