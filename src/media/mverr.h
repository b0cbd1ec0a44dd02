/*
 * mverr.h -- MV_ERR_*: the result codes of the movie layer, named once.
 *
 * 0 is success; every failure is negative. The values are the ones the
 * callers of the movie layer already test for.
 */
#pragma once
#include <cstdint>

enum : int32_t {
    MV_ERR_FILE_NOT_FOUND   = -43,    // the file does not exist (yet)
    MV_ERR_PARAM            = -50,    // a bad argument
    MV_ERR_MEM_FULL         = -108,   // over an allocation cap
    MV_ERR_BUFFER_SPACE     = -207,   // a buffer too small for one unit of the codec
    MV_ERR_BAD_FILE         = -2048,  // not a movie file, or a bad atom in it
    MV_ERR_UNRESOLVED_REF   = -2000,  // a data reference did not resolve
    MV_ERR_NOT_THREAD_SAFE  = -2098,  // the movie belongs to another thread
    MV_ERR_ATOM_NOT_FOUND   = -2101,  // no atom of that type, index or id
    MV_ERR_NOT_LEAF         = -2102,  // data asked of an atom with children, or the reverse
    MV_ERR_BAD_CONTAINER    = -2104,  // an atom container's bytes do not hold together
    MV_ERR_DUPLICATE_ATOM   = -2105,  // a second atom of one type and id under one parent
    MV_ERR_NOT_INSTALLED    = -2200,  // the movie layer is absent
};
