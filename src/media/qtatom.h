/*
 * qtatom.h -- MV_ATOM_*: atom containers, the movie layer's tree of typed
 * and numbered atoms (settings of compressors and exporters, tween samples,
 * input maps, device lists).
 *
 * A container is a tree: each atom has a four-character type, an id unique
 * among its parent's children of that type, and either children or data,
 * never both. MV_ATOM_CONTAINER_ROOT (0) names the container itself as
 * the parent of the top-level atoms. An MV_ATOM stays valid while its
 * container lives, also across later insertions.
 *
 * Flat form (what MV_ATOM_CONTAINER_FLATTEN writes and
 * MV_ATOM_CONTAINER_FROM_BYTES reads), all integers big-endian:
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      10   reserved, zero
 *   10     2    lock count, zero
 *   12     ...  the root atom 'sean', id 1, holding the top-level atoms
 *
 * and every atom:
 *
 *   0      4    size of the atom, this header included (>= 20)
 *   4      4    type
 *   8      4    id
 *   12     2    reserved, zero
 *   14     2    child count; 0 for a leaf, whose data follows
 *   16     4    reserved, zero
 *   20     ...  the children or the data
 *
 * The reader also takes top-level atoms without the 'sean' root. Every
 * size and count is checked against its parent; a container over
 * MV_ATOM_MAX_BYTES, nested deeper than MV_ATOM_MAX_DEPTH or holding more
 * than MV_ATOM_MAX_ATOMS atoms is refused.
 *
 * Threading: a container belongs to its caller; no locks.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct MV_ATOM_CONTAINER_REC *MV_ATOM_CONTAINER;
typedef int32_t MV_ATOM;

constexpr MV_ATOM MV_ATOM_CONTAINER_ROOT = 0;
constexpr size_t MV_ATOM_HEADER_SIZE     = 20;
constexpr size_t MV_ATOM_CONTAINER_HEADER_SIZE = 12;
constexpr size_t MV_ATOM_MAX_BYTES = 16u << 20;
constexpr int32_t MV_ATOM_MAX_DEPTH = 32;
constexpr int32_t MV_ATOM_MAX_ATOMS = 65536;

// A four-character code from its text, e.g. MV_FOUR("sptl").
constexpr uint32_t MV_FOUR(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// A new empty container into *out: 0 or a negative MV_ERR_*.
int32_t MV_ATOM_CONTAINER_NEW(MV_ATOM_CONTAINER *out);
// A container read from its flat form (a copy: the bytes may go after).
// 0, or MV_ERR_BAD_CONTAINER / MV_ERR_MEM_FULL with *out cleared.
int32_t MV_ATOM_CONTAINER_FROM_BYTES(const uint8_t *bytes, size_t size, MV_ATOM_CONTAINER *out);
// The flat form of a container into *out (replaced).
int32_t MV_ATOM_CONTAINER_FLATTEN(MV_ATOM_CONTAINER c, std::vector<uint8_t> *out);
// Releases a container; none is fine.
void MV_ATOM_CONTAINER_DISPOSE(MV_ATOM_CONTAINER c);

// Inserts a child under parent. id 0 picks the lowest id not used by a
// sibling of that type; index is the 1-based place among the siblings of
// that type (0 or past the end: last). data may be null with size 0. The
// new atom into *out when out is given. 0 or a negative MV_ERR_*.
int32_t MV_ATOM_INSERT_CHILD(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t id,
                             int16_t index, const void *data, uint32_t size, MV_ATOM *out);
// The number of children of parent with that type (type 0: all children).
int16_t MV_ATOM_COUNT_CHILDREN_OF_TYPE(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type);
// The index-th (1-based) child of that type (0: any type), its id into
// *id when id is given; 0 when there is none.
MV_ATOM MV_ATOM_FIND_CHILD_BY_INDEX(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type,
                                    int16_t index, uint32_t *id);
// The child of that type and id; 0 when there is none.
MV_ATOM MV_ATOM_FIND_CHILD_BY_ID(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t id);
// The type and id of an atom.
int32_t MV_ATOM_GET_TYPE_AND_ID(MV_ATOM_CONTAINER c, MV_ATOM atom, uint32_t *type, uint32_t *id);
// A leaf's data (valid until the atom's data changes): 0, or
// MV_ERR_ATOM_NOT_FOUND / MV_ERR_NOT_LEAF.
int32_t MV_ATOM_GET_DATA(MV_ATOM_CONTAINER c, MV_ATOM atom, const uint8_t **data, uint32_t *size);
// The data of parent's first child of that type when it is a leaf of at
// least `need` bytes, else null.
const uint8_t *MV_ATOM_LEAF_DATA(MV_ATOM_CONTAINER c, MV_ATOM parent, uint32_t type, uint32_t need);
// Replaces a leaf's data.
int32_t MV_ATOM_SET_DATA(MV_ATOM_CONTAINER c, MV_ATOM atom, const void *data, uint32_t size);
// Removes an atom and everything under it.
int32_t MV_ATOM_REMOVE(MV_ATOM_CONTAINER c, MV_ATOM atom);
