/*
 * jpegmgr.cpp -- the JPEG library's managers (jpegmgr.h).
 *
 * Invariants:
 *  (1) a source never hands the library zero bytes: an exhausted source
 *      gives the fake end-of-image marker, or raises JERR_INPUT_EMPTY when
 *      nothing at all was there.
 *  (2) the memory destination's size variable is the length of the block's
 *      valid bytes after every call.
 */
#include "media/jpegmgr.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"

namespace {

// Feeds the JPEG library from files and memory blocks, takes its output to the same two, and turns
// its errors into messages and a jump. An installer hangs a record on the library object; the
// library then calls the record's methods, which cast the public part back to the whole record, so
// pub has to stay the first member. CP_JPEG_ERR_INIT and the caller's setjmp must come before the
// installers, because their pool allocations can already fail, and failures leave through
// errorExit, which does not return.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

/* ---- destinations ------------------------------------------------------- */

struct CpFileDest {
    jpeg_destination_mgr pub;
    FT_FILEREF *file;
    JOCTET *buffer;
};

// A destination's output buffer of `size` bytes from the image pool, all free.
JOCTET *destBuffer(j_compress_ptr cinfo, size_t size)
{
    // The image pool is emptied when a picture is finished or aborted, so each picture gets a new
    // buffer here and the old pointer means nothing in between.
    auto *b = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size));
    cinfo->dest->next_output_byte = b;
    cinfo->dest->free_in_buffer = size;
    return b;
}

void fileDestInit(j_compress_ptr cinfo)
{
    reinterpret_cast<CpFileDest *>(cinfo->dest)->buffer = destBuffer(cinfo, CP_JPEG_FILE_BUFFER);
}

boolean fileDestEmpty(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<CpFileDest *>(cinfo->dest);
    // The library calls this when the buffer is used up and expects all of it to be written,
    // whatever free_in_buffer says; the counters are then reset to an empty buffer.
    if (!FT_W_WRITEOBJ(d->file, CP_JPEG_FILE_BUFFER, d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = CP_JPEG_FILE_BUFFER;
    return TRUE;
}

void fileDestTerm(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<CpFileDest *>(cinfo->dest);
    const size_t used = CP_JPEG_FILE_BUFFER - d->pub.free_in_buffer;
    if (used && !FT_W_WRITEOBJ(d->file, uint32_t(used), d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct CpMemDest {
    jpeg_destination_mgr pub;
    void **block;
    uint32_t *size;
    JOCTET *buffer;
};

void memDestInit(j_compress_ptr cinfo)
{
    reinterpret_cast<CpMemDest *>(cinfo->dest)->buffer = destBuffer(cinfo, CP_JPEG_MEM_BUFFER);
}

// Appends count buffered bytes to the caller's block.
void memDestAppend(j_compress_ptr cinfo, uint32_t count)
{
    auto *d = reinterpret_cast<CpMemDest *>(cinfo->dest);
    const uint32_t old = *d->size;
    // Comparing with UINT32_MAX - old catches a sum past 32 bits before it wraps: with old =
    // 4294967290 a count of 5 passes and 6 is refused. *d->block is read after the resize, which
    // may have moved it, and *d->size is raised last, so a failure here leaves the old length.
    if (count > UINT32_MAX - old || !MEM_SET_SIZE_PTR(d->block, old + count)) ERREXIT(cinfo, JERR_FILE_WRITE);
    std::memcpy(static_cast<uint8_t *>(*d->block) + old, d->buffer, count);
    *d->size = old + count;
}

boolean memDestEmpty(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<CpMemDest *>(cinfo->dest);
    memDestAppend(cinfo, CP_JPEG_MEM_BUFFER);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = CP_JPEG_MEM_BUFFER;
    return TRUE;
}

void memDestTerm(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<CpMemDest *>(cinfo->dest);
    const size_t used = CP_JPEG_MEM_BUFFER - d->pub.free_in_buffer;
    if (used) memDestAppend(cinfo, uint32_t(used));
}

/* ---- sources ------------------------------------------------------------ */

struct CpFileSrc {
    jpeg_source_mgr pub;
    FT_FILEREF *file;
    JOCTET *buffer;
    bool atStart;
};

// The data ran out: a fake end-of-image marker, after a warning; nothing at
// all is the fatal error.
void srcExhausted(j_decompress_ptr cinfo, bool atStart)
{
    if (atStart) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kFakeEoi;
    cinfo->src->bytes_in_buffer = 2;
}

boolean fileSrcFill(j_decompress_ptr cinfo)
{
    auto *s = reinterpret_cast<CpFileSrc *>(cinfo->src);
    uint64_t pos = 0;
    FT_GET_FPOS(s->file, &pos);
    const uint64_t eof = FT_GET_EOF(s->file);
    // Asks for no more than is left, so the last piece is simply short: with 10 bytes to go, n is
    // 10. At or past the end n is 0, and a failed read is treated as the end of data too.
    const uint32_t n = pos < eof ? uint32_t(std::min<uint64_t>(eof - pos, CP_JPEG_FILE_BUFFER)) : 0;
    if (!n || !FT_R_READOBJ(s->file, n, s->buffer)) {
        srcExhausted(cinfo, s->atStart);
    } else {
        s->pub.next_input_byte = s->buffer;
        s->pub.bytes_in_buffer = n;
    }
    s->atStart = false;
    return TRUE;
}

struct CpMemSrc {
    jpeg_source_mgr pub;
    const JOCTET *block;
    uint32_t size;
    uint32_t pos;
    bool atStart;
};

boolean memSrcFill(j_decompress_ptr cinfo)
{
    auto *s = reinterpret_cast<CpMemSrc *>(cinfo->src);
    if (s->pos >= s->size) {
        srcExhausted(cinfo, s->size == 0);
    } else {
        // The whole block is handed over at once, uncopied, so it has to stay in place until
        // decoding ends. The next call finds pos equal to size and gives the marker instead.
        s->pub.next_input_byte = s->block + s->pos;
        s->pub.bytes_in_buffer = s->size - s->pos;
        s->pos = s->size;
    }
    s->atStart = false;
    return TRUE;
}

void fileSrcInit(j_decompress_ptr cinfo) { reinterpret_cast<CpFileSrc *>(cinfo->src)->atStart = true; }
void memSrcInit(j_decompress_ptr cinfo) { reinterpret_cast<CpMemSrc *>(cinfo->src)->atStart = true; }

// Skips count bytes, refilling as often as the buffer runs out.
void srcSkip(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr *s = cinfo->src;
    // Skipping 1000 bytes with 300 buffered uses up those 300, refills and goes on with 700. The
    // loop ends because each refill brings at least the two marker bytes. A count equal to the
    // buffered bytes just empties the buffer.
    while (size_t(count) > s->bytes_in_buffer) {
        count -= long(s->bytes_in_buffer);
        (*s->fill_input_buffer)(cinfo);
    }
    s->next_input_byte += count;
    s->bytes_in_buffer -= size_t(count);
}

void srcTerm(j_decompress_ptr) {}

/* ---- errors ------------------------------------------------------------- */

void errorExit(j_common_ptr cinfo)
{
    auto *e = reinterpret_cast<CP_JPEG_ERR *>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    e->fatal = cinfo->err->msg_code;
    CP_CORE_ERRORC(text, -cinfo->err->msg_code, e->where);
    // The library expects error_exit not to return. The jump runs no destructors, so the frames it
    // passes over must not hold locals that need them.
    std::longjmp(e->back, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    auto *e = reinterpret_cast<CP_JPEG_ERR *>(cinfo->err);
    if (level >= 0) return;   // traces
    // Only the first warning is shown and the rest are counted: a damaged file with 500 of them
    // gives one message and warnings = 500.
    if (!e->warnings) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        CP_CORE_MESSAGEC(text, 0, e->where, "JPEG", 0, 0);
    }
    e->warnings++;
    e->lastWarning = cinfo->err->msg_code;
    cinfo->err->num_warnings++;
}

void outputMessage(j_common_ptr cinfo)
{
    auto *e = reinterpret_cast<CP_JPEG_ERR *>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    CP_CORE_MESSAGEC(text, 0, e->where, "JPEG", 0, 0);
}

// A manager record of kind T on the object: the one installed before when
// it is of this kind (its init method marks the kind), else a new one from
// the permanent pool.
template <class T> T *installDest(j_compress_ptr cinfo, void (*init)(j_compress_ptr), boolean (*empty)(j_compress_ptr),
                                  void (*term)(j_compress_ptr))
{
    // A record of another kind may be smaller than T, so it is not reused. Reusing one of the same
    // kind keeps repeated pictures from growing the permanent pool, which is freed only with the
    // object.
    void *slot = cinfo->dest && cinfo->dest->init_destination == init ? cinfo->dest : nullptr;
    if (!slot) slot = (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(T));
    auto *d = static_cast<T *>(slot);
    cinfo->dest = &d->pub;
    d->pub.init_destination = init;
    d->pub.empty_output_buffer = empty;
    d->pub.term_destination = term;
    return d;
}

// The same for sources; *fresh when the record is new.
template <class T> T *installSrc(j_decompress_ptr cinfo, void (*init)(j_decompress_ptr), boolean (*fill)(j_decompress_ptr),
                                 bool *fresh)
{
    void *slot = cinfo->src && cinfo->src->init_source == init ? cinfo->src : nullptr;
    *fresh = !slot;
    if (!slot) slot = (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(T));
    auto *s = static_cast<T *>(slot);
    cinfo->src = &s->pub;
    s->pub.init_source = init;
    s->pub.fill_input_buffer = fill;
    s->pub.skip_input_data = srcSkip;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = srcTerm;
    s->pub.bytes_in_buffer = 0;
    s->pub.next_input_byte = nullptr;
    return s;
}

}  // namespace

void jpeg_cpfiles_dest(j_compress_ptr cinfo, FT_FILEREF *file)
{
    installDest<CpFileDest>(cinfo, fileDestInit, fileDestEmpty, fileDestTerm)->file = file;
}

void jpeg_cpmem_dest(j_compress_ptr cinfo, void **block, uint32_t *size)
{
    // The old value of *block is overwritten, not disposed, so a caller that still needs it must
    // hold it elsewhere. From null and 0, memDestAppend builds the block up.
    CpMemDest *d = installDest<CpMemDest>(cinfo, memDestInit, memDestEmpty, memDestTerm);
    d->block = block;
    d->size = size;
    *block = nullptr;
    *size = 0;
}

void jpeg_cpfiles_src(j_decompress_ptr cinfo, FT_FILEREF *file)
{
    bool fresh = false;
    CpFileSrc *s = installSrc<CpFileSrc>(cinfo, fileSrcInit, fileSrcFill, &fresh);
    if (fresh)
        s->buffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                      JPOOL_PERMANENT, CP_JPEG_FILE_BUFFER));
    s->file = file;
}

void jpeg_cpmem_src(j_decompress_ptr cinfo, const void *block, uint32_t size)
{
    bool fresh = false;
    CpMemSrc *s = installSrc<CpMemSrc>(cinfo, memSrcInit, memSrcFill, &fresh);
    s->block = static_cast<const JOCTET *>(block);
    // A null block counts as empty whatever size says, and ends in JERR_INPUT_EMPTY at the first
    // fill.
    s->size = block ? size : 0;
    s->pos = 0;
}

jpeg_error_mgr *CP_JPEG_ERR_INIT(CP_JPEG_ERR *err, const char *where)
{
    // This wipes err->back as well, so the caller's setjmp has to come afterwards. The where text
    // is kept as a pointer and must live as long as the record is in use.
    std::memset(err, 0, sizeof *err);
    jpeg_std_error(&err->pub);
    err->pub.error_exit = errorExit;
    err->pub.emit_message = emitMessage;
    err->pub.output_message = outputMessage;
    err->where = where;
    return &err->pub;
}
