/*
 * binlist.h -- the bin tree of an open project object as lists, bins
 * looked up by id or flags, and bin records created, changed and deleted.
 *
 * Lists follow the tree, so bins hidden from the object never appear, nor
 * do their sub-bins; a bin whose record has already left the bin cursor's
 * list is not listed either. Creating and changing go through the object's
 * bin cursor (the new state comes back as its echo); deleting goes to the
 * project module, one request per bin, sub-bins before their parents.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/project.h"

// Bin type mask bits: 'bin0' (bit 0) to 'bin4' (bit 4).
constexpr uint32_t KELD_BIN_MASK_ALL = 0x1F;
constexpr uint32_t KELD_BIN_MASK_ROOT_AND_STANDARD = 0x3;

// The bins of the mask in tree order, depth first; nested: each entry's
// sub-bins in its children (childCount of them), else after it. Null for
// no object or no bin (count 0). The caller frees it with the dispose.
KELD_COM_BIN_INFO *KELD_COM_PROJECT_BIN_LIST_GET(uint32_t id, uint32_t mask, uint32_t *count, int32_t nested);
// Frees the list and the child lists of its entries; the variable is cleared.
void KELD_COM_PROJECT_BIN_LIST_DISPOSE(KELD_COM_BIN_INFO **list);
// The first root or standard bin whose flags hold all the bits; 0 none.
uint32_t KELD_COM_PROJECT_BIN_FIND(uint32_t id, uint32_t bits);
// Bin 0 with an output: the current bin. Without an output: 1 when the
// bin is in the tree.
int32_t KELD_COM_PROJECT_BIN_GET_INFO(uint32_t id, uint32_t bin, KELD_COM_BIN_INFO *out);
int32_t KELD_COM_PROJECT_BIN_GET_SETTINGS(uint32_t id, uint32_t bin, KELD_COM_BIN_SETTINGS *out);
// A new bin under parent (0: the root): the record's name, flags, type,
// settings, sort index and owner (when not 0). Its id, 0 on failure.
uint32_t KELD_COM_PROJECT_BIN_CREATE(uint32_t id, uint32_t parent, const KELD_COM_BIN_RECORD *bin);
// Writes the record of a bin in the tree (named by bin->info.id).
int32_t KELD_COM_PROJECT_BIN_MODIFY(uint32_t id, const KELD_COM_BIN_RECORD *bin);
// Asks for the bin's deletion; a bin with sub-bins only with force, which
// asks for every sub-bin first. The first refused request stops the walk.
int32_t KELD_COM_PROJECT_BIN_DELETE(uint32_t id, uint32_t bin, int32_t force);
