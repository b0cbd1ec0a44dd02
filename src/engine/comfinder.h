/*
 * comfinder.h -- the word index: WORD (one row per distinct word) and W2IT
 * (one row per word and indexed text of a thing), kept by this server only.
 *
 * It watches the six content thing tables (CLIP, PROJ, PLST of the event
 * base, MARK, TLIN, MEDI) and hears every property change from the property
 * server. Work waits in a queue of groups, one per thing (thing id 0: a
 * re-index command, never shared). Items are worked in batches of at most
 * KELD_COM_FINDER_ITEMS_PER_PASS on one pass of the main loop: the rest
 * wait for the next pass, so that a backlog (a bulk insert of clips) never
 * holds the server's stations and jobs back for longer than that. A
 * batch's writes (the words it made, the link rows it adds, rewrites and
 * deletes) go to the engine together, one commit for all, and the next
 * batch starts once they have answered; a command, a property read or an
 * item on link rows the batch already rewrites starts a batch of its own.
 * A group is reported once the batch that worked its last item is written.
 *
 * An item's words: for the thing's own record its 'NAME', 'NUMB' and 'DESC'
 * texts, for a text property ('STRG', 'TEXT' without definition flag 0x80)
 * its value; cut into words for the language (content/finderwords.h),
 * sorted case-sensitively, made unique. A WORD row of type 1 is a stop
 * word and gets no link; missing words are made with type 2. The item's
 * link rows (W2IT 'ID  ' thing, 'TYPE' thing type, 'KIND'/'STYP' the
 * indexed record: ('NAME', 'prop') for the own fields, (property, 'prop')
 * for a property) are reused in order, then added or deleted. When a group
 * is done, the smart bins hear of the thing when its changed mark is set
 * (its word count changed, or the change did not come from a re-index) and
 * its keys are marked dirty in any case.
 *
 * Re-index ('mcom' 60): a chain of commands through the same queue: start,
 * each thing table then PLNK read a page at a time, finished. System
 * messages: 44 already running (to the requester), 45 started, 46
 * finished, 47 failed (to the requester, with a text of string list 3342).
 *
 * The event base's PLST is watched only where that base is open.
 *
 * Main thread only; cursor hooks and the property read's completion drive
 * the work, the busy bit is the only guard.
 */
#pragma once
#include <cstdint>

struct KELD_PROP_UPDATE;

constexpr int16_t KELD_COM_FINDER_SRV_STRINGS = 3342;   // re-index failures, items 1 to 4
constexpr uint32_t KELD_COM_FINDER_THING_KINDS = 6;
// Queued items worked on one pass of the main loop.
constexpr uint32_t KELD_COM_FINDER_ITEMS_PER_PASS = 128;

// Re-index system messages.
enum : uint32_t {
    KELD_COM_FINDER_MSG_RUNNING = 44,
    KELD_COM_FINDER_MSG_STARTED = 45,
    KELD_COM_FINDER_MSG_FINISHED = 46,
    KELD_COM_FINDER_MSG_FAILED = 47,
};

// Word types of WORD.
enum : uint32_t { KELD_COM_WORD_STOP = 1, KELD_COM_WORD_INDEXED = 2 };

// A finished group tells the project server's smart bins (thingChanged) and
// the thing keys (keysDirty) through their modules' places (comeng.h).

// Nothing when running; stopped again when a cursor cannot be opened.
void KELD_COM_FINDER_SRV_INIT(void);
void KELD_COM_FINDER_SRV_KILL(void);
void KELD_COM_FINDER_SRV_RE_INDEX(uint32_t requester);
// The property server's entries of one broadcast.
void KELD_COM_FINDER_SRV_PROPERTY_UPDATE(const KELD_PROP_UPDATE *entries, uint32_t count);

// The name of a language code ("Unknown" beyond the three known).
const char *KELD_COM_FINDER_LANGUAGE_NAME(uint32_t language);

// State seen by tests.
struct KELD_COM_FINDER_SRV_STATUS {
    uint32_t language;
    uint32_t groups;      // queued groups
    uint8_t busy;
    uint8_t reIndexing;
    uint32_t reIndexTable;
};
// 0 when the server does not run.
int32_t _KELD_COM_FINDER_SRV_STATUS(KELD_COM_FINDER_SRV_STATUS *out);
