/*
 * comrows.h -- the small cursor steps the content engine's transactions
 * repeat on the local content base: a raw cursor bound to the running
 * transaction, a synchronous query on one field, reading a word, writing
 * the selection back, deleting rows by id, and the engine's debug lines.
 *
 * A cursor that cannot be made or queried is reported here and its
 * caller treats it as an empty result.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct NTM_CURS;

// Queues work for a turn of its own on the content base: it runs when the
// turn begins, with the turn's number (a synchronous write made there is
// one of the turn's), and the turn ends after it. A writer called at any
// moment goes through here: the turn current then may hold the base for
// many passes. 0 (reported with `what`) when no turn could be queued; work
// queued when the engine stops is dropped (KELDCOM_ROWS_TURNS_DROP).
int32_t KELDCOM_ROWS_TURN(const char *what, std::function<void(uint32_t number)> work);
// The turns still waiting, dropped without running (the engine's stop).
void KELDCOM_ROWS_TURNS_DROP(void);

// A local raw cursor on the table, bound to the transaction (0: none); null
// reported.
NTM_CURS *KELDCOM_ROWS_NEW(uint32_t table, uint32_t transaction);
// Queries the cursor at once for the rows whose field compares to value by
// the key type (field 0: every row); value is a length-prefixed text for a
// text field, else a native word. 1 done, 0 reported.
int32_t KELDCOM_ROWS_QUERY(NTM_CURS *c, uint32_t field, const void *value, uint16_t keyType);
// The same for a word-sized field equal to the value.
int32_t KELDCOM_ROWS_WHERE(NTM_CURS *c, uint32_t field, uint32_t value);
// A word of row i of the list (sel 0) or selection; 0 when it is not there.
uint32_t KELDCOM_ROWS_WORD(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t i);
// Copies row i of the list into a fresh one-record selection; 1 done.
int32_t KELDCOM_ROWS_SELECT(NTM_CURS *c, uint32_t i);
// Deletes the rows of these ids from the cursor's table at once (ids not
// there pass); the cursor's list and selection are used up. 1 done (also
// for none).
int32_t KELDCOM_ROWS_DELETE(NTM_CURS *c, const std::vector<uint32_t> &ids);
// A debug line of the engine with a code.
void KELDCOM_DEBUG_LINE(const char *text, const char *detail, int32_t code);
