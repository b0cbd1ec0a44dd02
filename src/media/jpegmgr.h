/*
 * jpegmgr.h -- the JPEG library's source and destination managers for the
 * core's files and for memory blocks, and an error manager that returns to
 * the caller.
 *
 * Each manager record begins with the library's public manager fields, so
 * the library calls our methods; errors and warnings are raised through the
 * library's error manager with its own message codes (JERR_FILE_WRITE,
 * JERR_INPUT_EMPTY, JWRN_JPEG_EOF). A record is allocated from the
 * library's permanent pool the first time it is installed on an object, so
 * an object reused for several images keeps its manager.
 *
 *   manager            buffer   what runs out
 *   jpeg_cpfiles_dest  4096     a failed write: JERR_FILE_WRITE
 *   jpeg_cpmem_dest    16384    a block that cannot grow: JERR_FILE_WRITE;
 *                               the block grows per 16384 bytes and ends
 *                               exactly as long as the stream
 *   jpeg_cpfiles_src   4096     an empty file: JERR_INPUT_EMPTY; data that
 *   jpeg_cpmem_src     (block)  end early: JWRN_JPEG_EOF and a fake
 *                               end-of-image marker
 *
 * The library's own memory manager serves its allocations.
 *
 * Threading: a library object and its managers belong to the thread that
 * drives it.
 */
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

struct FT_FILEREF;

constexpr uint32_t CP_JPEG_FILE_BUFFER = 4096;
constexpr uint32_t CP_JPEG_MEM_BUFFER = 16384;

// The destination writes into the open file; the caller closes it.
void jpeg_cpfiles_dest(j_compress_ptr cinfo, FT_FILEREF *file);
// The destination builds a pointer block in *block, its length in *size;
// both are set to 0 here (a block the variable held is not used).
void jpeg_cpmem_dest(j_compress_ptr cinfo, void **block, uint32_t *size);
// Sources: nothing is read until the library asks.
void jpeg_cpfiles_src(j_decompress_ptr cinfo, FT_FILEREF *file);
void jpeg_cpmem_src(j_decompress_ptr cinfo, const void *block, uint32_t size);

// An error manager whose fatal errors jump back to `back` (set it with
// setjmp before any library call) after queueing the library's message
// through the core. Warnings are counted and the first one queued.
struct CP_JPEG_ERR {
    jpeg_error_mgr pub;        // first: the library's view
    jmp_buf back;
    const char *where;         // the caller, for messages
    int32_t warnings;          // warnings raised
    int32_t lastWarning;       // the last warning's code
    int32_t fatal;             // the fatal error's code, 0 none
};
jpeg_error_mgr *CP_JPEG_ERR_INIT(CP_JPEG_ERR *err, const char *where);
