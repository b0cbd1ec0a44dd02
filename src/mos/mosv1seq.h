/*
 * mosv1seq.h -- graphics sequence files of the version 1.x media object:
 * for an item whose objID names a playout clip and which carries graphics
 * (its sub-items), an XML file listing when each graphic is shown, updated
 * and hidden, written into the graphics server clip folder under the
 * clip's object id, and the file's name stored in the clip's 'GRSR'.
 *
 * File "KELD1_OBJECT_0x%08x.xml" (lower-case digits), UTF-8, CR LF line
 * ends, text escaped:
 *   <?xml version="1.0" encoding="utf-8" ?>
 *   <SEQUENCE>
 *   	<EVENT TC="HH:MM:SS:FF" ACTION="SHOW" TEMPLATE="id">
 *   		<TAG>"line"</TAG>            (SHOW and UPDATE: one per line)
 *   	</EVENT>
 *   </SEQUENCE>
 *
 * A sequence goes: cursor mounting -> clip fetched -> file opening -> text
 * written -> 'GRSR' written -> disposed. Every failure on the way disposes
 * it, and so does the end: the running order counts its sequences, and the
 * last one disposed clears its flag 0x100 and runs its completion machine.
 *
 * Invariants:
 *  (1) a sequence is in its running order's list, and counted there,
 *      from _KELD_MOS_V1x_RO_SEQUENCE_NEW answering 1 until its disposal;
 *      a sequence that cannot open its cursor is never counted.
 *  (2) file and cursor notices find their sequence by its serial number:
 *      a notice for a sequence disposed meanwhile is dropped.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/memory.h"

struct CP_FS_FILE;
struct MEM_BUF;
struct NTM_CURS;
struct KELD_MOS_V1X_RO;

constexpr uint32_t KELD_MOS_V1X_SEQ_LINE_SIZE = 256;

struct KELD_MOS_V1X_SEQUENCE_ENTRY {
    uint8_t templateId[129];     // length-prefixed
    uint32_t start;              // fields: two per frame
    uint32_t duration;           // fields
    uint16_t lineCount;
    uint8_t (*lines)[KELD_MOS_V1X_SEQ_LINE_SIZE];   // memory block, owned, length-prefixed lines
};

struct KELD_MOS_V1X_SEQUENCE {
    LLD link;
    KELD_MOS_V1X_RO *ro;
    uint32_t clipId;             // 'CLIP' record id of the item's clip
    NTM_CURS *cursor;            // on the playout server's 'CLIP' table
    KELD_MOS_V1X_SEQUENCE_ENTRY *entries;   // memory block, owned
    uint16_t entryCount;
    CP_FSSPEC spec;              // of the sequence file
    CP_FS_FILE *file;            // open file, or null
    uint32_t serial;             // notices find the sequence by it
    uint8_t mountedEarly;        // the cursor mounted before NEW had it
};

// A sequence for the clip that takes over the entries (freed here on
// every path), appended to the running order's list and counted: 1. 0
// when it could not be made (the running order then does not wait for it).
int32_t _KELD_MOS_V1x_RO_SEQUENCE_NEW(KELD_MOS_V1X_RO *ro, uint32_t clipId, KELD_MOS_V1X_SEQUENCE_ENTRY *entries,
                                      uint16_t count);
// Frees everything of the sequence and counts it down; at 0 the running
// order's flag 0x100 is cleared and its completion machine runs (unless
// quiet: the running order itself goes).
void _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE(KELD_MOS_V1X_RO *ro, KELD_MOS_V1X_SEQUENCE *sequence, int32_t quiet = 0);
// Every sequence of the running order, quietly.
void _KELD_MOS_V1x_RO_SEQUENCE_DISPOSE_ALL(KELD_MOS_V1X_RO *ro);

// The entries of an item's sub-items (template id, start, duration, lines
// copied), a memory block of *count entries; null when the item has none
// or memory fails. The item is a MOS_ITEM.
struct MOS_ITEM;
KELD_MOS_V1X_SEQUENCE_ENTRY *_KELD_MOS_V1x_RO_SEQUENCE_ENTRIES(const MOS_ITEM *item, uint16_t *count);
void _KELD_MOS_V1x_RO_SEQUENCE_ENTRIES_FREE(KELD_MOS_V1X_SEQUENCE_ENTRY **entries, uint16_t count);

// "KELD1_OBJECT_0x%08x.xml", length-prefixed.
void _KELD_MOS_V1x_RO_SEQUENCE_FILE_NAME(uint32_t clipId, uint8_t *name);
// The whole text of the file, appended to out: 1, 0 on a memory failure.
int32_t _KELD_MOS_V1x_RO_SEQUENCE_XML_TEXT(const KELD_MOS_V1X_SEQUENCE_ENTRY *entries, uint16_t count,
                                           MEM_BUF *out);
