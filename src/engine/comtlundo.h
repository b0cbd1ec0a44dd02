/*
 * comtlundo.h -- the images an edit job of the timeline server keeps of
 * every record it wrote, and undo (37) and redo (39) from them.
 *
 * Each job has up to three undo cursors, one per table (TLTM, TLTC, TLTR),
 * made with the table's first image and never bound to a query: their
 * record list (list 0) holds the before images, their selection (list 1)
 * the after images. An image is the whole record whose flag word carries
 * one operation mark, the others cleared:
 *
 *   MARK    ON THE OTHER SIDE OF THE JOB THE RECORD IS ...
 *   0x2000  there with other values: written back (modify)
 *   0x4000  absent: inserted with its own id
 *   0x8000  there, absent here: deleted by id
 *
 * An image's kind is table bit (1 TLTC, 2 TLTM, 4 TLTR) + list bit (8
 * before, 0x10 after) + mark:
 *
 *   CHANGE BY THE JOB     BEFORE   AFTER
 *   content modified      0x2009   0x2011
 *   source modified       0x200A   0x2012
 *   content inserted      0x8009   0x4011
 *   source inserted       0x800A   0x4012
 *   track inserted        0x800C   0x4014
 *   content deleted       0x4009   0x8011
 *   source deleted        0x400A   0x8012
 *   track deleted         0x400C   0x8014
 *
 * Rules: the first before image of a record wins (undo restores the state
 * before the whole job); the last after image wins (redo restores the
 * state after it), and a record the job inserted stays an insert when it
 * is modified later in the job.
 *
 * Undo writes the before list, redo the after list, table by table (TLTM,
 * TLTC, TLTR) and in each modify, insert, delete, one write after the
 * other, in the job's turn; the images stay for the next undo or redo.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "engine/comtlsrv.h"

// Image kinds: table, list and mark bits.
enum : uint32_t {
    KELD_COM_TL_IMAGE_TLTC = 0x1,
    KELD_COM_TL_IMAGE_TLTM = 0x2,
    KELD_COM_TL_IMAGE_TLTR = 0x4,
    KELD_COM_TL_IMAGE_BEFORE = 0x8,
    KELD_COM_TL_IMAGE_AFTER = 0x10,
    KELD_COM_TL_MARK_MODIFY = 0x2000,
    KELD_COM_TL_MARK_INSERT = 0x4000,
    KELD_COM_TL_MARK_DELETE = 0x8000,
    KELD_COM_TL_MARKS = 0xE400,   // every working mark of a record's flag word
};

// Undo and redo writes still to come: per table modify, insert, delete.
enum : uint32_t {
    KELD_COM_TL_PENDING_TLTC = 0x1,   // modify; << 1 insert, << 2 delete
    KELD_COM_TL_PENDING_TLTM = 0x8,
    KELD_COM_TL_PENDING_TLTR = 0x40,
};

// One image of the record at index of list (0 record list, 1 selection)
// of a working cursor; 0 when the undo cursor cannot be made. A kind
// without a table bit records nothing (1).
int32_t _KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(KELD_COM_TL_JOB *job, NTM_CURS *cursor, int32_t list, uint32_t index,
                                            uint32_t kind);
// Both images of a record gone from one undo cursor.
void _KELD_COM_TL_SRV_JOB_UNDO_RECORD_REMOVE(NTM_CURS *undo, uint32_t recordId);
// Starts writing a list of the job's images (0 undo, 1 redo) in the
// transaction; 0 when there is none to write (nothing started).
int32_t _KELD_COM_TL_SRV_JOB_UNDO_WRITE(KELD_COM_TL_JOB *job, int32_t list, uint32_t transaction);
// An undo (list 0) or redo (list 1) request: 0 when it fails to start.
int32_t _KELD_COM_TL_SRV_HANDLE_UNDO_REDO(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                          int32_t list, uint32_t transaction);
// The undo and redo starters (codes 37 and 39).
int32_t KELD_COM_TL_SRV_UNDO(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                             uint32_t transaction);
int32_t KELD_COM_TL_SRV_REDO(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                             uint32_t transaction);
