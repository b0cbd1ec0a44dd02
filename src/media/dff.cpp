/*
 * dff.cpp -- DFF_: media file access, the generic paths (see dff.h).
 *
 * Divisions, in order: the format table; records and messages; reading
 * (open, describe, the common stream messages); writing (create, the
 * writes, the write hook, the header); properties and controls; closing;
 * the deferred callbacks.
 */
#include "media/dff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/async.h"
#include "core/files.h"
#include "core/fsops.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "media/dffaiff.h"
#include "media/dffavi.h"
#include "media/dffdv.h"
#include "media/dffldv.h"
#include "media/dffqt.h"
#include "media/fileformat.h"
#include "media/mfwrap.h"
#include "media/mpeg.h"

/* ---- the format table ------------------------------------------------------- */

namespace {
constexpr uint32_t kMoov = CP_FOURCC("MooV");
constexpr uint32_t kWave = CP_FOURCC("WAVE");

// Formats read without a parser: described as their format code.
const DFF_FORMAT_DESC kNoParser{"no parser", _DFF_FILE_READ_DEFAULT_CPFS_HOOK, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, 1, 0};

// A slot is free while desc is null. Code 0 is no sign of that by itself, so lookups test desc as
// well as the code.
struct FormatSlot {
    uint32_t code;
    const DFF_FORMAT_DESC *desc;
};
// The built-in rows take 17 of the 48 slots, which leaves 31 for codes registered at run time.
// Registering a code that already has a row uses no new slot.
constexpr size_t kSlots = 48;

std::array<FormatSlot, kSlots> &slots()
{
    // Built on the first call, so a registration made while other static objects are being
    // constructed still finds the built-in rows in place.
    static std::array<FormatSlot, kSlots> table = [] {
        std::array<FormatSlot, kSlots> t{};
        const FormatSlot builtIn[] = {
            {CP_FOURCC("AIFF"), &gDFF_AIFF_FORMAT},  {kWave, &kNoParser},
            {CP_FOURCC("TPIC"), &kNoParser},         {CP_FOURCC("mpg "), &gDFF_MPEG_FORMAT},
            {CP_FOURCC("mpa "), &gDFF_MPEG_FORMAT},  {CP_FOURCC("mpv "), &gDFF_MPEG_FORMAT},
            {CP_FOURCC("vob "), &gDFF_MPEG_FORMAT},  {CP_FOURCC("mp4 "), &gDFF_MPEG_FORMAT},
            {CP_FOURCC("mavi"), &gDFF_AVI_FORMAT},   {CP_FOURCC("dvc!"), &gDFF_DV_FORMAT},
            {CP_FOURCC("2yuv"), &gDFF_DV_FORMAT},    {CP_FOURCC("DATA"), &gDFF_DV_FORMAT},
            {0xFF000002u, &gDFF_DV_FORMAT},          {0xFF000022u, &gDFF_DV_FORMAT},
            {0xFF001022u, &gDFF_DV_FORMAT},          {CP_FOURCC("ldv1"), &gDFF_LDV_FORMAT},
            {kMoov, &gDFF_MOV_FORMAT},
        };
        // The rows go in from the front and the rest stay zeroed. DFF_FORMAT_REGISTER relies on
        // this: it meets a code's existing row before it reaches a free slot.
        std::copy(std::begin(builtIn), std::end(builtIn), t.begin());
        return t;
    }();
    return table;
}

// The codes a file opened for reading may have.
bool readable(uint32_t code)
{
    // Narrower than the format table: "mp4 ", "2yuv", "DATA" and the three 0xFF... codes have
    // descriptors but are refused by openForReading. A new readable format needs an entry here as
    // well as a registered descriptor.
    static constexpr uint32_t kCodes[] = {CP_FOURCC("AIFF"), kWave, CP_FOURCC("TPIC"), CP_FOURCC("dvc!"),
                                          CP_FOURCC("mavi"), CP_FOURCC("mpa "), CP_FOURCC("mpv "), CP_FOURCC("mpg "),
                                          CP_FOURCC("vob "), CP_FOURCC("ldv1"), kMoov};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}
}   // namespace

// Replaces the descriptor of a known code or takes the first free slot, and returns 0 when the
// table is full. The pointer is stored as it is, so the descriptor must stay valid for as long as
// the table is used.
int32_t DFF_FORMAT_REGISTER(uint32_t code, const DFF_FORMAT_DESC *desc)
{
    for (FormatSlot &s : slots())
        if (s.code == code || !s.desc) {
            s = {code, desc};
            return 1;
        }
    return 0;
}

const DFF_FORMAT_DESC *DFF_FORMAT_FIND(uint32_t code)
{
    // The null test keeps a free slot, whose code is 0, from matching a search for code 0.
    for (const FormatSlot &s : slots())
        if (s.desc && s.code == code) return s.desc;
    return nullptr;
}

/* ---- records and messages ------------------------------------------------------ */

void _DFF_REPORT(const DFF_FILE *file, const char *text, int32_t code)
{
    // Stays empty when there is no record, so a message can be reported without a file.
    char name[256] = "";
    if (file) STR_P2C(file->spec.name, name);
    CP_CORE_MESSAGEC(text, code, name, "DFF", 0, CP_MSG_LEVEL_ERROR);
}

// Sends one event to the owner of the file. Without a hook the result is 1, the same as a hook
// that agrees.
int32_t _DFF_CALL_HOOK(DFF_FILE *file, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t d, int32_t e,
                       uintptr_t f)
{
    if (!file || !file->hook) return 1;
    // A counter and not a flag, because a hook can call back into this module and cause another
    // event. DFF_CLOSE reads it to learn that a hook of this file is still on the stack. The
    // decrement below touches the record after the hook returns, so the record must not be freed
    // inside the hook.
    file->inHook++;
    const int32_t result = file->hook(file, event, a, b, c, d, e, f, file->refcon);
    file->inHook--;
    return result;
}

namespace {
// The read _DFF_READ_AT waits for on this thread.
struct Probe {
    uint64_t got;
    // Starts at -1, so a read whose completion never reached the probe counts as failed.
    int32_t error;
};
thread_local Probe *sProbe;
}   // namespace

// Reads n bytes at pos and waits for them. The stream's hook must offer its messages to
// _DFF_READ_AT_TAKEN, which fills the probe on this thread's stack. A short read is a failure: 512
// bytes asked and 500 delivered returns 0.
int32_t _DFF_READ_AT(DFF_FILE *file, uint64_t pos, void *buffer, uint32_t n)
{
    if (!file->stream) return 0;
    Probe probe{0, -1};
    // The previous probe is put back afterwards, so a read started from within another one does
    // not lose the outer read's result.
    Probe *outer = sProbe;
    sProbe = &probe;
    // Synchronous: the completion comes before the call returns.
    const int32_t queued =
        CP_FS_FILE_READ(file->stream, buffer, n, 0, pos, CP_FSFILEIO_F_OFFSET, reinterpret_cast<uintptr_t>(&probe));
    sProbe = outer;
    return queued && probe.error == 0 && probe.got == n;
}

// Tells the completion of a _DFF_READ_AT from that of an ordinary read by comparing the job's
// refcon with the address of the current probe. On 1 the message is used up; on 0 the caller
// handles it as usual.
int32_t _DFF_READ_AT_TAKEN(uint32_t message, uint64_t count, int32_t error, uintptr_t jobRefcon)
{
    if (message != CP_FS_FILE_READ_DONE || !sProbe || jobRefcon != reinterpret_cast<uintptr_t>(sProbe)) return 0;
    sProbe->got = count;
    sProbe->error = error;
    return 1;
}

// Events carry 64-bit counts as two 32-bit halves: 0x100000010 is sent as high 1 and low 0x10.
static uint32_t high(uint64_t v) { return uint32_t(v >> 32); }
static uint32_t low(uint64_t v) { return uint32_t(v); }

// Makes the record shared by reading and writing, with no stream yet. A null spec or lack of
// memory gives null, and in both cases no event has been sent.
static DFF_FILE *makeRecord(const CP_FSSPEC *spec, uint32_t format, uint32_t flags, DFF_HOOK hook, uintptr_t refcon,
                            uint64_t maxDuration)
{
    if (!spec) return nullptr;
    DFF_FILE *f = new (std::nothrow) DFF_FILE{};
    if (!f) return nullptr;
    f->format = format;
    f->hook = hook;
    f->refcon = refcon;
    f->openFlags = flags;
    f->audioMask = 0xFFFFFFFFu;
    // Deferred callbacks carry this cookie instead of the pointer, so that one which runs after
    // the release finds nothing rather than a freed record.
    f->cookie = CP_ASYNC_REGISTER_COOKIE(f);
    f->maxDuration = maxDuration;
    const uint16_t mode = SMPTE_GET_FORMAT();
    // Drop-frame 29.97 is stored as plain 29.97; the other formats are taken over as they are.
    f->timeMode = mode == SMPTE_F_2997_DROP ? uint32_t(SMPTE_F_2997) : mode;
    f->spec = *spec;
    // Reading passes format 0 here and fills in the detected code later, so this flag stays clear
    // for a file opened to read. closeNow depends on it to decide whether a header is due.
    f->writing = format != 0;
    f->desc.size = DD_SIZE;
    // A file opened for reading gets this event twice: here with format 0, and again from
    // openForReading once the format is known.
    _DFF_CALL_HOOK(f, DFF_EV_MADE, 0, 0, 0, 0, 0, 0);
    return f;
}

// Invariant (1): the one way out of a record.
void _DFF_RELEASE(DFF_FILE *f)
{
    // First of all, so that callbacks still queued for this record can no longer find it.
    CP_ASYNC_UNREGISTER_COOKIE(f->cookie);
    if (f->ldvPending) MEM_OBJ_REFCOUNT_DEC(&f->ldvPending);
    if (f->poolMade) MEM_OBJ_POOL_DISPOSE(&f->pool);
    delete f;
}

static bool exists(const CP_FSSPEC *spec) { return FT_FILE_EXISTS(spec) == 1; }

/* ---- reading ------------------------------------------------------------------------ */

static void describeAndReport(DFF_FILE *f)
{
    const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(f->format);
    const int32_t error = d && d->describe ? d->describe(f) : 0;
    _DFF_FILE_READ_MSG(f, CP_FS_FILE_OPENED, nullptr, 0, 0, error, nullptr);
}

static void deferredDescribe(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t)
{
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    // The closing test covers a file closed between the open and this callback whose record still
    // exists because its stream has not yet reported the close.
    if (f && !f->closing) describeAndReport(f);
}

// Chooses when the description runs. Without a parser the open is reported at once. A synchronous
// open only marks it as pending, and openForReading does it after the stream call has returned.
// Otherwise it is left to a deferred callback.
void _DFF_READ_OPENED(DFF_FILE *f, CP_FS_FILE *stream)
{
    // Set before the description, because _DFF_READ_AT returns 0 without a stream.
    f->stream = stream;
    const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(f->format);
    if (!d || !d->describe) {
        describeAndReport(f);
    } else if (f->openFlags & DFF_OPEN_F_SYNC) {
        f->describePending = 1;
    } else if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, f->cookie, 0, 0, 0, deferredDescribe)) {
        _DFF_REPORT(f, "[DFF] No memory for the description", DFF_ERR_FORMAT);
        _DFF_FILE_READ_MSG(f, CP_FS_FILE_OPENED, nullptr, 0, 0, DFF_ERR_FORMAT, nullptr);
    }
}

// Detects the format from the file, not from the caller. A null result leaves the caller nothing
// to close, since the record has been released here.
static DFF_FILE *openForReading(const CP_FSSPEC *spec, uint32_t flags, DFF_HOOK hook, uintptr_t refcon,
                                const uint32_t *audioMask)
{
    DFF_FILE *f = makeRecord(spec, 0, flags, hook, refcon, 0);
    if (!f) return nullptr;
    // A pointer tells "not given" from a mask of 0: null keeps the default of all bits set.
    if (audioMask) f->audioMask = *audioMask;
    const uint32_t code = DEF_FILEFORMATS_DETECT(spec, nullptr);
    const DFF_FORMAT_DESC *d = readable(code) ? DFF_FORMAT_FIND(code) : nullptr;
    if (!d || !d->readHook) {
        if (d) _DFF_REPORT(f, "[DFF] The format's reader is not built", DFF_ERR_NOT_BUILT);
        _DFF_RELEASE(f);
        return nullptr;
    }
    // From here on lookups by f->format find the reader, and the second DFF_EV_MADE lets the hook
    // see the format before the stream is opened.
    f->format = code;
    _DFF_CALL_HOOK(f, DFF_EV_MADE, 0, 0, 0, 0, 0, 0);
    // No parser will fill the description, so the format code becomes the data type. It must not
    // be 0, because the describe functions take a data type of 0 as failure.
    if (d->noParser) {
        f->desc.dataType = code;
        f->desc.sampleCount = 1;
    }
    f->poolMade = MEM_OBJ_POOL_CREATE(&f->pool) != nullptr;
    const uint32_t mode = CP_FS_FILE_F_READ | ((flags & DFF_OPEN_F_SYNC) ? 0u : uint32_t(CP_FS_FILE_F_ASYNC));
    CP_FS_FILE *stream = nullptr;
    if (!f->poolMade || !CP_FS_FILE_OPEN(spec, mode, d->readHook, reinterpret_cast<uintptr_t>(f), &stream)) {
        _DFF_RELEASE(f);
        return nullptr;
    }
    f->stream = stream;
    // The stream call is over and f->stream is set, so the parser can read. The record outlives
    // this step even if the hook closes the file, since a close from inside a hook is deferred.
    if (f->describePending) {
        f->describePending = 0;
        describeAndReport(f);
    }
    return f;
}

DFF_FILE *DFF_OPEN(const CP_FSSPEC *spec, uint32_t flags, DFF_HOOK hook, uintptr_t refcon)
{
    return openForReading(spec, flags, hook, refcon, nullptr);
}

DFF_FILE *DFF_OPEN_EXT(const CP_FSSPEC *spec, uint32_t flags, DFF_HOOK hook, uintptr_t refcon, uint32_t audioMask)
{
    return openForReading(spec, flags, hook, refcon, &audioMask);
}

// Opens, copies the description and closes again. Both outputs are cleared first, so a file that
// cannot be opened leaves zeros; DFF_DESCRIBE leaves its output untouched in that case.
int32_t DFF_DESCRIBE_EXTENDED(const CP_FSSPEC *spec, uint32_t flags, DATA_DESCRIPTION *out, uint8_t *extInfo)
{
    if (out) memset(out, 0, sizeof *out);
    if (extInfo) memset(extInfo, 0, DFF_EXT_INFO_SIZE);
    flags |= DFF_OPEN_F_SYNC | DFF_OPEN_F_DESC_ONLY | (extInfo ? DFF_OPEN_F_EXT_INFO : 0u);
    DFF_FILE *f = DFF_OPEN(spec, flags, nullptr, 0);
    if (!f) return 0;
    // The parser's failure has no other trace here: the opened message with an error sets the data
    // type to 0. The copies below must come before DFF_CLOSE, after which the record may be gone.
    const int32_t described = f->desc.dataType != 0;
    if (out) *out = f->desc;
    if (extInfo) memcpy(extInfo, f->extInfo, DFF_EXT_INFO_SIZE);
    DFF_CLOSE(&f, 0);
    return described;
}

int32_t DFF_DESCRIBE(const CP_FSSPEC *spec, uint32_t flags, DATA_DESCRIPTION *out)
{
    DFF_FILE *f = DFF_OPEN(spec, flags | DFF_OPEN_F_SYNC | DFF_OPEN_F_DESC_ONLY, nullptr, 0);
    if (!f) return 0;
    const int32_t described = f->desc.dataType != 0;
    if (out) *out = f->desc;
    DFF_CLOSE(&f, 0);
    return described;
}

// Turns stream messages into events for the owner. After the closed message the record no longer
// exists, so a caller must not touch f once it has passed that message on.
int32_t _DFF_FILE_READ_MSG(DFF_FILE *f, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                           int32_t error, MEM_OBJ *object)
{
    switch (message) {
    case CP_FS_FILE_OPENED:
        if (error) {
            // Marks the file as not described, which is what DFF_DESCRIBE and
            // DFF_DESCRIBE_EXTENDED test.
            f->desc.dataType = 0;
            _DFF_REPORT(f, "Incorrect File Format", DFF_ERR_FORMAT);
            _DFF_CALL_HOOK(f, DFF_EV_FAILED, 0, 0, 0, 0, error, 0);
        } else {
            _DFF_CALL_HOOK(f, DFF_EV_OPEN, 0, 0, 0, 0, 0, 0);
        }
        break;
    case CP_FS_FILE_OPEN_FAILED:
        f->stream = nullptr;
        _DFF_CALL_HOOK(f, DFF_EV_FAILED, 0, 0, 0, 0, error, 0);
        break;
    case CP_FS_FILE_CLOSED: {
        _DFF_CALL_HOOK(f, DFF_EV_CLOSED, 0, 0, 0, 0, error, 0);
        // Checked after the event, which is the owner's last chance to give objects back. The
        // count is reported as a negative code: 3 objects still in use give -3.
        if (f->poolMade && f->pool.usedCount)
            _DFF_REPORT(f, "Close Readpool Not Freed", -int32_t(f->pool.usedCount));
        _DFF_RELEASE(f);
        break;
    }
    // The owner gets the event for a failed read too, with the error in it, so that each request
    // it made is answered.
    case CP_FS_FILE_READ_DONE:
        if (error) _DFF_REPORT(f, "File Read Error", error);
        _DFF_CALL_HOOK(f, DFF_EV_READ, reinterpret_cast<uintptr_t>(buffer), high(count), low(count), extra, error,
                       reinterpret_cast<uintptr_t>(object));
        // Gives up the reference that came with the message. A hook that wants to keep the object
        // past its return needs a reference of its own.
        if (object) MEM_OBJ_REFCOUNT_DEC(&object);
        break;
    default:
        break;
    }
    return 1;
}

uint32_t _DFF_FILE_READ_DEFAULT_CPFS_HOOK(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count,
                                          uintptr_t extra, int32_t error, uintptr_t fileRefcon, uintptr_t)
{
    DFF_FILE *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    // Leaves before the record is touched, because the other messages work on it without a lock.
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    if (message == CP_FS_FILE_OPENED) _DFF_READ_OPENED(f, stream);
    else _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, nullptr);
    return 0;
}

// Stores the request in the record and lets the format's reader take it from there. The reader
// sees one request at a time, since the next call overwrites these fields. Returns 0 when the
// format has no reader for samples.
int32_t DFF_READ_SAMPLES(DFF_FILE *file, uint32_t firstHigh, uint32_t firstLow, uint32_t countHigh, uint32_t countLow,
                         uint32_t word1, uint32_t word2, uint32_t readMode, uint32_t dataKind)
{
    if (!file) return 0;
    file->readFirst = (uint64_t(firstHigh) << 32) | firstLow;
    file->readCount = (uint64_t(countHigh) << 32) | countLow;
    file->readWord1 = word1;
    file->readWord2 = word2;
    // 0 means "as before": the mode, and the kind below, keep the value of an earlier call.
    if (readMode) file->readMode = readMode;
    if (dataKind) file->readKind = dataKind;
    const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(file->format);
    return d && d->readSamples ? d->readSamples(file) : 0;
}

/* ---- writing --------------------------------------------------------------------------- */

int32_t _DFF_WRITE_RAW_SAMPLES(DFF_FILE *file, uint64_t count, const void *data, uint64_t bytes, MEM_OBJ *object)
{
    file->desc.sampleCount++;
    if (file->writePos) file->started = 1;
    // A byte size of 0 is worked out from the description: 3 samples of 1000 bytes give 3000. This
    // needs desc.sampleSize to be set.
    const uint64_t size = bytes ? bytes : count * file->desc.sampleSize;
    return _DFF_WRITE_AT_POSITION(file, data, size, object);
}

// The two maximum words form one 64-bit duration: high 1 and low 0 give 4294967296. The stream may
// still be opening when this returns; DFF_EV_OPEN tells when it is ready.
DFF_FILE *DFF_NEW_EXT(const CP_FSSPEC *spec, uint32_t format, uint32_t flags, DFF_HOOK hook, uintptr_t refcon,
                      uint32_t maxHigh, uint32_t maxLow)
{
    DFF_FILE *f = makeRecord(spec, format, flags, hook, refcon, (uint64_t(maxHigh) << 32) | maxLow);
    // Format 0 gives a bare record without a stream. DFF_CLOSE still ends it properly, through the
    // branch for a missing stream.
    if (!f || !format) return f;
    if (DEF_FILEFORMAT_IS_WRAPPER(format)) {
        // A reference movie over media files: the wrapper writer takes
        // every call of this record from here on.
        f->created = !exists(spec);
        // The wrapper writer gets the address of the variable and can clear it, so the record is
        // released here only if it is still there.
        if (!_DFF_WRAPPER_NEW(&f)) {
            if (f) _DFF_RELEASE(f);
            return nullptr;
        }
        return f;
    }
    uint32_t mode = CP_FS_FILE_F_WRITE | CP_FS_FILE_F_ASYNC;
    if (flags & DFF_OPEN_F_APPEND) mode |= CP_FS_FILE_F_APPEND;
    if (flags & DFF_OPEN_F_SYNC) mode &= ~uint32_t(CP_FS_FILE_F_ASYNC);
    // Must be asked before the open, which can create the file. The closed message uses the answer
    // to decide whether an empty file may be deleted.
    f->created = !exists(spec);
    CP_FS_FILE *stream = nullptr;
    if (!CP_FS_FILE_OPEN(spec, mode, _DFF_FILE_WRITE_HOOK, reinterpret_cast<uintptr_t>(f), &stream)) {
        // Goes through the normal close, so the owner gets DFF_EV_CLOSED. A failed open for
        // reading releases the record without that event.
        DFF_CLOSE(&f, 0);
        return nullptr;
    }
    f->stream = stream;
    return f;
}

DFF_FILE *DFF_NEW(const CP_FSSPEC *spec, uint32_t format, uint32_t flags, DFF_HOOK hook, uintptr_t refcon)
{
    return DFF_NEW_EXT(spec, format, flags, hook, refcon, 0, 0);
}

// Can run many times for one file: when the description arrives, after the first completed write,
// whenever the update deadline passes and at the close. A format's header writer must therefore
// cope with being repeated. Formats without one leave the header to the owner through
// DFF_EV_HEADER.
int32_t _DFF_WRITE_HEADER(DFF_FILE *file)
{
    if (file->isWrapper) return _DFF_WRAPPER_WRITE_HEADER(file);
    const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(file->format);
    if (d && d->writeHeader) return d->writeHeader(file);
    _DFF_CALL_HOOK(file, DFF_EV_HEADER, 0, 0, 0, 0, 0, 0);
    return 0;
}

void _DFF_REPORT_START(DFF_FILE *file)
{
    // The deadline starts here for every format, also those whose header
    // hook reports the start: otherwise their headers would never be
    // rewritten while they grow.
    if (file->updateSecs && !file->updateDeadline) file->updateDeadline = TIMEOUT_MARK(0, file->updateSecs);
    // Set before the event, so that a write completing during the hook does not report the start
    // again.
    file->startReported = 1;
    _DFF_CALL_HOOK(file, DFF_EV_STARTED, 0, 0, 0, 0, 0, 0);
}

// Queues one write at the current position. The stream call takes a 32-bit size, so a larger one
// is refused instead of being cut off.
int32_t _DFF_WRITE_AT_POSITION(DFF_FILE *file, const void *data, uint64_t bytes, MEM_OBJ *object)
{
    if (!file->stream || bytes > UINT32_MAX) return 0;
    uint32_t flags = CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET;
    uintptr_t ref = 0;
    if (object) {
        // The write holds its own reference, and the release flag hands it to the stream to drop.
        // If the write is not accepted, the reference is taken back below.
        MEM_OBJ_REFCOUNT_INC(object);
        flags |= CP_FSFILEIO_F_RELEASE;
        ref = reinterpret_cast<uintptr_t>(object);
    } else {
        flags |= CP_FSFILEIO_F_COPY;
    }
    if (!CP_FS_FILE_WRITE(file->stream, data, uint32_t(bytes), 0, file->writePos, flags, ref)) {
        if (object) MEM_OBJ_REFCOUNT_DEC(&object);
        return 0;
    }
    // Moves on when the write is queued, not when it completes, so that several pending writes
    // line up: 50 bytes at 100 put the next write at 150. A refused write leaves the position
    // alone.
    file->writePos += bytes;
    return 1;
}

// Steps shared by the three writes: the description, the data end, the
// format's limit. false: the write goes no further.
static bool beforeWrite(DFF_FILE *f, const DATA_DESCRIPTION *desc, uint64_t bytes)
{
    // The first description counts; later ones passed with a write are ignored. The header is
    // requested before the samples are queued, unless the start of the data is already known.
    if (desc && !f->descGiven) {
        f->desc = *desc;
        f->descGiven = 1;
        if (!f->dataStartKnown) _DFF_WRITE_HEADER(f);
    }
    const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(f->format);
    // Lets a format with a size limit refuse before anything is queued. The error is kept in the
    // record as well as reported.
    if (d && d->admitWrite && !d->admitWrite(f, bytes)) {
        f->writeError = 1;
        _DFF_REPORT(f, "File Write Error", DFF_ERR_TOO_LARGE);
        return false;
    }
    // The maximum matters after DFF_CTL_TO_DATA_START: with the data end at 1000, writing 100
    // bytes at 200 ends at 300 and must not shorten the data.
    f->dataEnd = std::max(f->dataEnd, f->writePos + bytes);
    return true;
}

int32_t DFF_WRITE_TC_SAMPLES(DFF_FILE *file, const void *data, uint32_t bytes, uint32_t, MEM_OBJ *object, uint32_t,
                             const DATA_DESCRIPTION *desc)
{
    if (!file) return 0;
    if (file->isWrapper) return _DFF_WRAPPER_WRITE_TC_SAMPLES(file, data, bytes, desc);
    // With an object and no pointer, the data starts at the object's base. A caller that passes
    // both can write from inside the object.
    if (object && !data) data = MEM_OBJ_GET_BASE(object);
    if (!beforeWrite(file, desc, bytes)) return 0;
    return _DFF_WRITE_AT_POSITION(file, data, bytes, object);
}

int32_t DFF_WRITE_AUDIO_SAMPLES(DFF_FILE *file, const void *data, uint32_t bytes, uint32_t frames, MEM_OBJ *object,
                                uint32_t channelBits, const DATA_DESCRIPTION *desc)
{
    if (!file) return 0;
    if (file->isWrapper)
        return _DFF_WRAPPER_WRITE_AUDIO_SAMPLES(file, data, bytes, frames, object, channelBits, desc);
    // Channels outside the mask are skipped and count as success: mask 3 and channel bits 4 have
    // no bit in common. Bits of 0 are not filtered. The test comes before beforeWrite, so a
    // skipped call neither sets the description nor moves the data end.
    if (channelBits && !(channelBits & file->audioMask)) return 1;
    if (object && !data) data = MEM_OBJ_GET_BASE(object);
    if (!beforeWrite(file, desc, bytes)) return 0;
    // Callers pass the running total; 0 adds one media sample's frames.
    file->framesWritten = frames ? frames : file->framesWritten + file->desc.audioFramesPerSample;
    return _DFF_WRITE_AT_POSITION(file, data, bytes, object);
}

// Unlike time code and audio, video goes through the format's own sample writer, which decides how
// the bytes are laid out. Without one the result is 0. The track number is used for wrappers
// alone.
int32_t DFF_WRITE_VIDEO_SAMPLES2(DFF_FILE *file, uint64_t first, uint64_t count, const void *data, uint64_t bytes,
                                 MEM_OBJ *object, const DATA_DESCRIPTION *desc, uint16_t track)
{
    if (!file) return 0;
    if (file->isWrapper) return _DFF_WRAPPER_WRITE_VIDEO_SAMPLES(file, first, count, data, bytes, object, desc, track);
    if (object && !data) data = MEM_OBJ_GET_BASE(object);
    if (!beforeWrite(file, desc, bytes)) return 0;
    const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(file->format);
    return d && d->writeSamples ? d->writeSamples(file, first, count, data, bytes, object) : 0;
}

int32_t DFF_WRITE_VIDEO_SAMPLES(DFF_FILE *file, uint64_t first, uint64_t count, const void *data, uint64_t bytes,
                                MEM_OBJ *object, const DATA_DESCRIPTION *desc)
{
    return DFF_WRITE_VIDEO_SAMPLES2(file, first, count, data, bytes, object, desc, 0);
}

// Follows up one finished write. The order is fixed: count the bytes, write the first header,
// report the start, refresh the header if due, and last tell the owner that the write is done,
// with or without an error.
static void writeCompleted(DFF_FILE *f, const DFF_FORMAT_DESC *d, void *buffer, uint64_t count, uintptr_t extra,
                           int32_t error)
{
    // The first good write starts the file, except for formats that set startAtHeader, whose own
    // code must set started.
    if (!error && !f->started && !(d && d->startAtHeader)) f->started = 1;
    if (error) {
        f->writeError = 1;
        _DFF_REPORT(f, "File Write Error", error);
    } else {
        f->bytesWritten += count;
        _DFF_CALL_HOOK(f, DFF_EV_BYTES, 0, high(count), low(count), extra, 0, 0);
        if (!f->firstWriteDone) {
            // Set before the call, because header bytes written to the same stream complete here
            // too and must not ask for another first header.
            f->firstWriteDone = 1;
            _DFF_WRITE_HEADER(f);
        }
        if (f->started && !f->startReported) _DFF_REPORT_START(f);
    }
    // Readers of a growing file see its current length.
    if (f->updateDeadline && TIMEOUT_IS_EXPIRED(f->updateDeadline)) {
        // Renewed before the header is written, for the same reason: the completion of that write
        // would otherwise find the deadline still expired.
        f->updateDeadline = TIMEOUT_MARK(0, f->updateSecs);
        _DFF_WRITE_HEADER(f);
    }
    _DFF_CALL_HOOK(f, DFF_EV_WRITTEN, reinterpret_cast<uintptr_t>(buffer), high(count), low(count), 0, error, 0);
}

// The stream's hook for files being written. The format sees each message first, apart from the
// stream-open one, and can claim it. A format that claims the closed message also takes over the
// event and the release done below.
uint32_t _DFF_FILE_WRITE_HOOK(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                              int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    DFF_FILE *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    // The type and creator are set on the main thread at message 1 below:
    // the file-format table's conforming is for the main thread.
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;
    // A wrapper's own record runs only the generic steps.
    const DFF_FORMAT_DESC *d = f->isWrapper ? nullptr : DFF_FORMAT_FIND(f->format);
    if (d && d->writeHook && d->writeHook(f, message, buffer, count, error, jobRefcon) == DFF_HOOK_HANDLED) return 0;
    switch (message) {
    case CP_FS_FILE_OPENED: {
        // Set here as well as in DFF_NEW_EXT, so that the owner can already write from its
        // DFF_EV_OPEN hook.
        f->stream = stream;
        uint64_t size = 0;
        CP_FS_FILE_GET_PROPERTY(stream, CP_FS_FILE_P_SIZE, &size);
        // Continues after what the file already holds: with 4096 bytes present and position 0,
        // writing starts at 4096. If the size cannot be had it stays 0 and the position does not
        // change. A known data start means the position has been set already.
        if (!f->dataStartKnown) f->writePos = std::max(f->writePos, size);
        // A copy is passed on, so the record's own spec stays as it was given.
        CP_FSSPEC spec = f->spec;
        if (DEF_FILEFORMATS_ROW(f->format)) DEF_FILEFORMATS_CONFORM(f->format, &spec, 0);
        _DFF_CALL_HOOK(f, DFF_EV_OPEN, 0, 0, 0, 0, 0, 0);
        break;
    }
    case CP_FS_FILE_OPEN_FAILED:
        f->stream = nullptr;
        _DFF_CALL_HOOK(f, DFF_EV_FAILED, 0, 0, 0, 0, error, 0);
        break;
    // A file is deleted if it did not exist before, got no bytes and was not opened to append; one
    // that was there already is kept even when nothing was written. Deletion comes before the
    // event, so the owner sees the final state, and the release comes last because the event needs
    // the record.
    case CP_FS_FILE_CLOSED:
        // Invariant (2).
        if (!f->bytesWritten && f->created && !(f->openFlags & DFF_OPEN_F_APPEND)) CP_FS_OBJ_DELETE(&f->spec, 0);
        _DFF_CALL_HOOK(f, DFF_EV_CLOSED, 0, 0, 0, 0, error, 0);
        _DFF_RELEASE(f);
        break;
    case CP_FS_FILE_WRITE_DONE:
        writeCompleted(f, d, buffer, count, extra, error);
        break;
    default:
        break;
    }
    return 0;
}

// Appends one entry to the file's list of data formats. The description is copied into the entry,
// and without one it stays zeroed.
void _DFF_ADD_DATAFORMAT(DFF_FILE *file, uint32_t dataType, uint32_t streamFlags, uint32_t trackRef, uint8_t enabled,
                         const DATA_DESCRIPTION *desc)
{
    DFF_DATAFORMAT e{};
    e.dataType = dataType;
    e.trackRef = trackRef;
    e.streamFlags = streamFlags;
    e.enabled = enabled;
    if (desc) e.desc = *desc;
    try {
        file->dataFormats.push_back(e);
    } catch (...) {
        // Nothing happens when the list cannot grow.
    }
}

/* ---- properties and controls ----------------------------------------------------------- */

int32_t DFF_GET_PROPERTY(DFF_FILE *file, uint32_t code, void *out)
{
    if (!file || !out) return 0;
    if (code == DFF_P_DESC) {
        memcpy(out, &file->desc, sizeof file->desc);
        return 1;
    }
    if (code == DFF_P_START_TC) {
        memcpy(out, &file->startTc, sizeof file->startTc);
        return 1;
    }
    return 0;
}

int32_t DFF_SET_PROPERTY(DFF_FILE *file, uint32_t code, const void *value)
{
    if (!file || !value) return 0;
    switch (code) {
    case DFF_P_DESC:
        memcpy(&file->desc, value, sizeof file->desc);
        // Makes beforeWrite ignore descriptions that come with later writes. Setting this property
        // again still replaces the description.
        file->descGiven = 1;
        if (!file->dataStartKnown) _DFF_WRITE_HEADER(file);
        return 1;
    case DFF_P_START_TC:
        memcpy(&file->startTc, value, sizeof file->startTc);
        if (file->isWrapper) _DFF_WRAPPER_RESET_TCPRESET(file);
        return 1;
    case DFF_P_PREROLL:
        memcpy(&file->preroll, value, sizeof file->preroll);
        return 1;
    // Read when the start is reported, so it has to be set by then for the periodic header updates
    // to begin. 0 at that point means no updates.
    case DFF_P_UPDATE_SECS:
        memcpy(&file->updateSecs, value, sizeof file->updateSecs);
        return 1;
    case DFF_P_AUDIO_MASK:
        memcpy(&file->audioMask, value, sizeof file->audioMask);
        return 1;
    case DFF_P_TIME_MODE: {
        // The value is 16 bits wide, while the record's field is wider; copying into a local of
        // the right size avoids reading past the caller's variable.
        uint16_t mode;
        memcpy(&mode, value, sizeof mode);
        file->timeMode = mode;
        return 0;
    }
    case DFF_P_MAX_DURATION: {
        // Two 32-bit words with the high one first, whatever the machine's byte order: {1, 5}
        // becomes 4294967301.
        uint32_t w[2];
        memcpy(w, value, sizeof w);
        file->maxDuration = (uint64_t(w[0]) << 32) | w[1];
        return 0;
    }
    default:
        return 0;
    }
}

int32_t DFF_CONTROL(DFF_FILE *file, uint32_t code)
{
    if (!file) return 0;
    if (file->isWrapper) return _DFF_WRAPPER_CONTROL(file, code);
    // Moves the position for the next write; writes already queued keep the offset they were
    // given. Going to the start and then back to the end lets a caller rewrite the beginning and
    // carry on.
    if (code == DFF_CTL_TO_DATA_END) file->writePos = file->dataEnd;
    if (code == DFF_CTL_TO_DATA_START) file->writePos = file->dataStart;
    return 1;
}

/* ---- closing ------------------------------------------------------------------------------- */

static int32_t closeNow(DFF_FILE *f, uint32_t flags);
static void deferredClose(uintptr_t cookie, uintptr_t flags, uintptr_t, uintptr_t)
{
    // The lookup can fail if the record was released in the meantime, and then there is nothing
    // left to close.
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    if (f) closeNow(f, uint32_t(flags));
}

// Clears the caller's variable, since the record may be gone on return or soon after. Wrappers
// have their own close, which gets the variable itself.
int32_t DFF_CLOSE(DFF_FILE **variable, uint32_t flags)
{
    if (!variable || !*variable) return 0;
    if ((*variable)->isWrapper) return _DFF_WRAPPER_CLOSE(variable, flags);
    DFF_FILE *f = *variable;
    *variable = nullptr;
    // Also stops a description that is still waiting in a deferred callback.
    f->closing = 1;
    if (f->inHook) {
        // Called from the file's own hook: the record must outlive that
        // call, and pending writes cannot be waited for inside their own
        // completion. The close goes on from a later idle.
        if (CP_ASYNC_NEW_DEFERRED_CALLBACK(0, f->cookie, flags, 0, 0, deferredClose)) return 1;
        _DFF_REPORT(f, "[DFF] No memory to close the file later", DFF_ERR_FORMAT);
        return 0;
    }
    return closeNow(f, flags);
}

// Ends the file once no hook of it is running. A normal close of a written file completes its data
// and header first; an abandoned one skips both and drops what is queued.
static int32_t closeNow(DFF_FILE *f, uint32_t flags)
{
    const bool abandon = (flags & DFF_CLOSE_F_ABANDON) != 0;
    if (f->writing) {
        if (!abandon && f->stream) {
            // The header depends on totals that completions update, so the data must be finished
            // first. The second wait below is for the writes of the header itself.
            CP_FS_FILE_FINISH_IO(f->stream);
            const DFF_FORMAT_DESC *d = DFF_FORMAT_FIND(f->format);
            if (d && d->beforeClose) d->beforeClose(f);
            _DFF_WRITE_HEADER(f);
            CP_FS_FILE_FINISH_IO(f->stream);
        }
        // Catches a file that started without a completion having reported it, so the owner gets
        // DFF_EV_STARTED before DFF_EV_CLOSED.
        if (f->started && !f->startReported) _DFF_REPORT_START(f);
    }
    // Without a stream no closed message will come, so the event and the release happen here.
    if (!f->stream) {
        _DFF_CALL_HOOK(f, DFF_EV_CLOSED, 0, 0, 0, 0, 0, 0);
        _DFF_RELEASE(f);
        return 1;
    }
    // A local copy, because a synchronous close frees the record before the call returns and a
    // pointer to its field would then be dangling. For the same reason f is used below only when
    // the close failed.
    CP_FS_FILE *stream = f->stream;
    uint32_t how = (flags & DFF_CLOSE_F_SYNC) ? 0u : uint32_t(CP_FSFILEIO_F_ASYNC);
    if (abandon) how |= CP_FSFILEIO_F_DROP_ALL;
    // The record is released when the stream reports message 3, which a
    // synchronous close delivers before it returns.
    if (!CP_FS_FILE_CLOSE(&stream, how)) {
        _DFF_REPORT(f, "[DFF] The stream did not close", DFF_ERR_FORMAT);
        return 0;
    }
    return 1;
}

/* ---- deferred callbacks ---------------------------------------------------------------------- */
// They find the record by its cookie: one closed meanwhile is not found.

void _DFF_NEW_DEFERRED_OPEN(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t)
{
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    if (f) _DFF_CALL_HOOK(f, DFF_EV_OPEN, 0, 0, 0, 0, 0, 0);
}

void _DFF_NEW_DEFERRED_NEW(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t)
{
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    if (f) _DFF_CALL_HOOK(f, DFF_EV_OPEN, 0, 0, 0, 0, 0, 0);
}

// Ends a record without going through a stream: the event first, then the release, in the same
// order as the closed messages.
void _DFF_CLOSE_DEFERRED_CLOSE(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t)
{
    auto *f = static_cast<DFF_FILE *>(CP_ASYNC_FIND_COOKIE(uint32_t(cookie)));
    if (!f) return;
    _DFF_CALL_HOOK(f, DFF_EV_CLOSED, 0, 0, 0, 0, 0, 0);
    _DFF_RELEASE(f);
}
