/*
 * memory.h -- MEM_: pointer blocks, byte ranges, intrusive lists (LLD),
 * node trees and growable arrays (MEM_DB).
 *
 * The lowest layer: every record of the system is a pointer block made
 * here. A block knows its own size; a null address means "no block".
 * Functions that free or may move a block take the ADDRESS of the caller's
 * variable (any pointer type: pass &myRec) and update or clear it.
 *
 * Lists: a node is a caller's record that begins with an LLD field; a list
 * is a head variable pointing at the first node (null when empty). The
 * first node's prev points at the last node, a lone node's at itself, and
 * a node whose prev is null is in no list.
 *
 * Trees: a node begins with a MEM_NODE field; the children of a node form
 * an LLD list whose head variable is the node's child field. A root has no
 * parent and its prev points at itself.
 *
 * Growable arrays: elements of one size back to back in one block; the
 * count is the block size divided by the element size, an empty array is
 * null. Blocks keep a hidden capacity, so appending is amortised constant.
 *
 * No state, no locks: a caller sharing a list or array between threads
 * locks it itself. Blocks may be made and freed on any thread.
 */
#pragma once
#include <cstdint>

// Allocation flags.
enum : uint32_t {
    MEM_F_ALLOC = 1,    // must be set, else nothing is allocated
    MEM_F_CLEAR = 4,    // zero-filled
    MEM_F_WIRED = 16,   // locked into physical memory (mlock)
};

// Pointer blocks.
void *MEM_NEW_PTR(uint32_t size, uint32_t flags);
void MEM_DISPOSE_PTR(void *variable);
uint32_t MEM_GET_SIZE_PTR(const void *block);
int32_t MEM_SET_SIZE_PTR(void *variable, uint32_t size);
void *MEM_COPY_PTR(const void *block, uint32_t flags);
void *MEM_COPY_MEM(const void *src, uint32_t count, uint32_t flags);
int32_t MEM_INSERT_DATA(void *variable, const void *src, uint32_t count, uint32_t offset,
                        uint32_t flags);
int32_t MEM_HARDWIRE_PTR(void *block, int32_t on);
// Whether freed blocks of up to 512 bytes are kept for reuse by their
// thread (on, except under AddressSanitizer, whose checks want every block
// its own allocation); off gives back the calling thread's kept blocks.
// The previous setting.
int32_t MEM_SMALL_BLOCKS_KEPT(int32_t on);
// From now on memory freed stays with the process for its next blocks, as
// an application heap keeps the size it has grown to: blocks of up to 32 MB
// come from the heap, and its free end is not handed back to the system
// below 256 MB. A server that makes and frees blocks of hundreds of
// kilobytes for every request otherwise has the system clear fresh pages
// for each. (A sanitizer's own allocator is not told.)
void MEM_KEEP_FREED_MEMORY(void);

// Byte ranges.
void *MEM_ZEROFILL(void *dst, uint32_t count);
void MEM_BUFFERFILL(void *dst, int32_t value, uint32_t count);
int32_t MEM_EQUAL(const void *a, const void *b, uint32_t count);
int32_t MEM_COMPARE(const void *a, const void *b, uint32_t count);

// List links: the first field of every list node.
struct LLD {
    LLD *next;   // null in the last node
    LLD *prev;   // in the first node: the last node; null: not linked
};

// node: a record beginning with LLD; head: address of the head variable.
void MEM_LLD_LINK_BEFORE(void *node, void *head);
void MEM_LLD_LINK_END(void *node, void *head);
void MEM_LLD_LINK_INSERT(void *node, void *head, void *before);
void MEM_LLD_UNLINK(void *node, void *head);
void MEM_LLD_SWAP(void *a, void *b, void *head);
void *MEM_LLD_GET_Nth(const void *first, uint32_t n);
uint32_t MEM_LLD_COUNT(const void *first);
void MEM_LLD_DELETE(void *node, void *head);
void MEM_LLD_DISPOSE(void *head);
void *MEM_LLD_CREATE_END(void *head, uint32_t size, uint32_t flags);
void *MEM_LLD_CREATE_BEFORE(void *head, uint32_t size, uint32_t flags);
void *MEM_LLD_CREATE_INSERT(void *head, void *before, uint32_t size, uint32_t flags);
void *MEM_LL2ARRAY(const void *head, uint32_t size, uint32_t flags);
void *MEM_ARRAY2LL(const void *array, uint32_t size, uint32_t flags);

// Tree links: the first field of every tree node.
struct MEM_NODE {
    LLD link;           // siblings
    MEM_NODE *parent;   // null for a root
    MEM_NODE *child;    // head of the list of children
};

void *MEM_NODE_CREATE(uint32_t size, uint32_t flags, void *parent, int32_t atEnd);
int32_t MEM_NODE_ATTACH(void *node, void *parent, int32_t atEnd);
int32_t MEM_NODE_DETACH(void *node);
void *MEM_NODE_WALK(const void *node);
uint32_t MEM_NODE_GET_CHILD_COUNT(const void *node, int32_t recursive);
int32_t MEM_NODE_DELETE(void *variable, int32_t withChildren);
void MEM_NODE_DELETE_CHILDREN(void *node);

// Growable arrays: array is the address of the array variable.
int32_t MEM_DB_ADD_AT_END(void *array, uint32_t size, uint32_t flags);
int32_t MEM_DB_ADD_INSERT(void *array, uint32_t index, uint32_t size, uint32_t flags);
uint32_t MEM_DB_OBJCOUNT(const void *block, uint32_t size);
int32_t MEM_DB_DELETE_BY_INDEX(void *array, uint32_t size, uint32_t index);
