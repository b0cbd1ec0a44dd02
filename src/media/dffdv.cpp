/*
 * dffdv.cpp -- raw DV streams in media file access (see dffdv.h).
 */
#include "media/dffdv.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/cpt.h"
#include "core/types.h"

namespace {
// Takes the first frame's metadata and sound; event 9 when it has sound.
void frameArrived(DFF_FILE *f, uint8_t *frame, uint64_t bytes)
{
    // The first test must come first: DV_STD_SOUND_BYTES looks into the frame, so a short read may
    // not reach it.
    if (bytes < DV_FRAME_525 || bytes < DV_STD_SOUND_BYTES(frame)) return;
    DV_STD_SCAN_FOR_METADATA(frame, &f->dvMeta);
    // A fresh description rather than the file's, so the sound layout follows this frame and
    // f->desc stays as it was.
    DATA_DESCRIPTION d{};
    d.size = DD_SIZE;
    if (!DV_STD_FRAME2DATADESCRIPTION(frame, uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)), &d) ||
        !d.audioBytesPerSample)
        return;
    DATA_DESCRIPTION sound{};
    // With no output buffers this call only fills `sound`, whose byte count sizes the buffer for
    // the second call.
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, frame, nullptr, nullptr, nullptr, &d, &sound);
    // Interleaved pairs of the frame's audio frames, never more.
    const uint32_t taken = (d.audioFramesPerSample & 0x3FFF) * 4;
    try {
        // The larger of the two sizes, so the buffer holds both what is extracted and what the
        // event announces. A later frame reuses or moves it, so the event's pointer holds only
        // until then.
        f->dvSound.resize(std::max(taken, sound.audioBytesPerSample));
    } catch (...) {
        _DFF_REPORT(f, "[DFF] No memory for the frame's sound", DFF_ERR_FORMAT);
        return;
    }
    DV_STD_EXTRACT_AUDIO_SAMPLES(0, frame, f->dvSound.data(), nullptr, nullptr, &d, nullptr);
    _DFF_CALL_HOOK(f, DFF_EV_DV_SOUND, reinterpret_cast<uintptr_t>(f->dvSound.data()), 0, taken,
                   reinterpret_cast<uintptr_t>(&f->dvMeta), 0, 0);
}

uint32_t dvReadHook(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                    int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon)
{
    auto *f = reinterpret_cast<DFF_FILE *>(fileRefcon);
    if (message == CP_FS_FILE_STREAM_OPEN) return 0;   // worker thread
    if (_DFF_READ_AT_TAKEN(message, count, error, jobRefcon)) return 0;
    if (message == CP_FS_FILE_OPENED) {
        _DFF_READ_OPENED(f, stream);
        return 0;
    }
    MEM_OBJ *object = nullptr;
    if (message == CP_FS_FILE_READ_DONE) {
        object = reinterpret_cast<MEM_OBJ *>(jobRefcon);
        // Clearing the mark hands the object over: _DFF_DV_RELEASE_DROPPED at the close then
        // leaves it alone.
        if (object) MEM_OBJ_SET_REFCON(object, 0);
        // Runs before the read is passed on below, which puts the sound event ahead of the read's
        // own.
        if (!error && buffer) frameArrived(f, static_cast<uint8_t *>(buffer), count);
        extra = 0;
    }
    if (message == CP_FS_FILE_CLOSED) _DFF_DV_RELEASE_DROPPED(f, DFF_DV_READING);
    _DFF_FILE_READ_MSG(f, message, buffer, count, extra, error, object);
    return 0;
}

int32_t dvDescribe(DFF_FILE *f) { return _DFF_DV_DESCRIBE(f); }
}   // namespace

const DFF_FORMAT_DESC gDFF_DV_FORMAT{"raw DV", dvReadHook, dvDescribe, _DFF_DV_READ_SAMPLES, _DFF_DV_WRITE_SAMPLES,
                                     nullptr, nullptr, nullptr, nullptr, 0, 0};

int32_t _DFF_DV_DESCRIBE(DFF_FILE *f)
{
    uint64_t length = 0;
    CP_FS_FILE_GET_PROPERTY(f->stream, CP_FS_FILE_P_SIZE, &length);
    f->desc.dataSize = length;
    const uint32_t n = uint32_t(std::min<uint64_t>(length, DFF_DV_DESCRIBE_BYTES));
    std::vector<uint8_t> head;
    try {
        // At least one byte, so that data() is a real pointer for an empty file too.
        head.resize(n ? n : 1);
    } catch (...) {
        _DFF_REPORT(f, "[DFF] No memory for the first frame", DFF_ERR_FORMAT);
        return DFF_ERR_FORMAT;
    }
    if (!_DFF_READ_AT(f, 0, head.data(), n)) {
        _DFF_REPORT(f, "File Read Error", DFF_ERR_FORMAT);
        return DFF_ERR_FORMAT;
    }
    if (!DV_STD_FRAME2DATADESCRIPTION(head.data(), n, &f->desc)) return DFF_ERR_FORMAT;
    if (f->desc.dataSize && f->desc.frameSize) {
        // Whole frames only: 1500000 bytes of 144000-byte frames give 10, and the partial frame at
        // the end is not counted.
        f->desc.sampleCount = f->desc.dataSize / f->desc.frameSize;
        CPD_MAKE_FROM_FRAMES(&f->desc.duration, uint32_t(std::min<uint64_t>(f->desc.sampleCount, UINT32_MAX)));
    }
    return 0;
}

MEM_OBJ *_DFF_DV_SAMPLE_BUFFER(DFF_FILE *f, uint64_t bytes, uintptr_t mark)
{
    // The pool takes a 32-bit size, so a larger request is refused rather than cut short. Zero
    // bytes also give null, which callers treat as a read that cannot be made.
    if (!f->poolMade || !bytes || bytes > UINT32_MAX) return nullptr;
    const uint32_t flags = (f->openFlags & DFF_OPEN_F_WIRED) ? MEM_OBJ_F_WIRED | 1 : 1;
    MEM_OBJ *object = MEM_OBJ_NEW(&f->pool, uint32_t(bytes), flags);
    if (object) MEM_OBJ_SET_REFCON(object, mark);
    return object;
}

void _DFF_DV_RELEASE_DROPPED(DFF_FILE *f, uintptr_t mark)
{
    if (!f->poolMade) return;
    // The stream closes reads still queued without calling back; their
    // objects are ours to release. Delivered objects carry no mark.
    MEM_OBJ_WALK walk{};
    MEM_OBJ *object = nullptr;
    MEM_OBJ_POOL_WALK_FIRST(&f->pool, &walk, &object, nullptr);
    while (object) {
        const int32_t dropped = MEM_OBJ_TEST_REFCON(object, mark, 0);
        // The verdict on the current object goes into the call that steps to the next one, so the
        // loop does not touch an object after its release.
        MEM_OBJ_POOL_WALK_NEXT(&f->pool, &walk, &object, dropped);
    }
}

int32_t _DFF_DV_READ_SAMPLES(DFF_FILE *f)
{
    const uint64_t size = f->desc.sampleSize;
    // Dividing first tests the product without overflow: at 144000 bytes a frame, 29826 frames
    // pass and 29827 are refused.
    if (!f->stream || !size || f->readCount > UINT32_MAX / size) return 0;
    const uint64_t bytes = f->readCount * size;
    MEM_OBJ *object = _DFF_DV_SAMPLE_BUFFER(f, bytes, DFF_DV_READING);
    if (!object) return 0;
    uint32_t flags = CP_FSFILEIO_F_ASYNC | CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_NO_CACHE;
    if (f->openFlags & DFF_OPEN_F_DV_WORKER) flags |= CP_FSFILEIO_F_ON_WORKER;
    // The same test for the 64-bit file offset; it must precede the call, whose argument does the
    // multiplication. The object travels as the job's reference value and comes back to
    // dvReadHook.
    if (f->readFirst > UINT64_MAX / size ||
        !CP_FS_FILE_READ(f->stream, MEM_OBJ_GET_BASE(object), uint32_t(bytes), 0, f->readFirst * size, flags,
                         reinterpret_cast<uintptr_t>(object))) {
        // A read that was not queued brings no completion, so the object is released here.
        MEM_OBJ_REFCOUNT_DEC(&object);
        return 0;
    }
    return 1;
}

int32_t _DFF_DV_WRITE_SAMPLES(DFF_FILE *f, uint64_t, uint64_t count, const void *data, uint64_t bytes,
                              MEM_OBJ *object)
{
    // Describes the file from its first written data, once dataType is set no more. The result is
    // not checked, so data that are not DV are written all the same.
    if (!f->desc.dataType && data) DV_STD_FRAME2DATADESCRIPTION(static_cast<const uint8_t *>(data), uint32_t(bytes), &f->desc);
    return _DFF_WRITE_RAW_SAMPLES(f, count, data, bytes, object);
}
