/*
 * rvpstore.cpp -- RVP_SAVE, RVP_LOAD, RVP_OPEN: the chunk stream of a
 * value-point track set in memory and in files (rvpstore.h).
 *
 * One writer and one reader serve both forms through a sink or a source.
 * A file job opens its file on the main thread, lets the worker (or the
 * caller, without the asynchronous flag) move the bytes, and closes it,
 * renames it over its target and adds the tracks read on the main thread:
 * the open-file list and the owner's hook never see another thread.
 */
#include "routers/rvpstore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/msgqueue.h"
#include "core/strings.h"

namespace {

constexpr uint32_t kHead = sizeof(FT_TAG);
constexpr uint32_t kMaxAtoms = UINT32_MAX / sizeof(RVP_ATOM);   // 8 x count fits 32 bits

uint32_t floatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float bitsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

/* ---- writing ------------------------------------------------------------------- */

// Chunks appended to one growing memory block.
struct MemorySink {
    uint8_t *block = nullptr;
    uint32_t used = 0;
    template <class Fill> bool put(const FT_TAG &h, Fill fill)
    {
        if (h.size > UINT32_MAX - kHead - used) return false;
        const uint32_t grown = used + kHead + h.size;
        if (!block) block = static_cast<uint8_t *>(MEM_NEW_PTR(grown, MEM_F_ALLOC));
        else if (!MEM_SET_SIZE_PTR(&block, grown)) return false;
        if (!block) return false;
        uint8_t *p = block + used;
        CORE_PUT_BE32(p, h.tag);
        CORE_PUT_BE32(p + 4, h.size);
        CORE_PUT_BE32(p + 8, h.count);
        fill(p + kHead);
        used = grown;
        return true;
    }
};

// Chunks written to an open file.
struct FileSink {
    FT_FILEREF *ref;
    std::vector<uint8_t> data;
    template <class Fill> bool put(const FT_TAG &h, Fill fill)
    {
        data.resize(h.size);
        fill(data.data());
        return FT_W_WRITETAG(ref, &h) && FT_W_WRITEOBJ(ref, h.size, data.data());
    }
};

// The whole set, big-endian; the first failed chunk ends it. Every head
// comes from one record: its count is 1 until the first "RVPa" sets it.
template <class Sink> bool writeStream(const RVP_TRACK_SET *s, Sink &sink)
{
    FT_TAG head{RVP_TAG_VERSION, 2, 1};
    if (!sink.put(head, [](uint8_t *d) { CORE_PUT_BE16(d, RVP_STREAM_VERSION); })) return false;
    const uint32_t n = MEM_LLD_COUNT(s->tracks);
    if (n > UINT16_MAX) return false;
    head.tag = RVP_TAG_COUNT;
    if (!sink.put(head, [n](uint8_t *d) { CORE_PUT_BE16(d, uint16_t(n)); })) return false;
    for (const RVP_TRACK *t = s->tracks; t; t = reinterpret_cast<const RVP_TRACK *>(t->link.next)) {
        head.tag = RVP_TAG_ID;
        head.size = 4;
        if (!sink.put(head, [t](uint8_t *d) { CORE_PUT_BE32(d, t->id); })) return false;
        head.tag = RVP_TAG_PROPERTIES;
        head.size = sizeof(RVP_TRACK_PROPERTIES);
        if (!sink.put(head, [t](uint8_t *d) {
                const RVP_TRACK_PROPERTIES &p = t->props;
                CORE_PUT_BE32(d, floatBits(p.minimum));
                CORE_PUT_BE32(d + 4, floatBits(p.maximum));
                CORE_PUT_BE16(d + 8, p.red);
                CORE_PUT_BE16(d + 10, p.green);
                CORE_PUT_BE16(d + 12, p.blue);
                memcpy(d + 14, p.reserved, 2);
            }))
            return false;
        const uint32_t count = t->atoms ? t->count : 0;
        if (count > kMaxAtoms) return false;
        head = FT_TAG{RVP_TAG_ATOMS, count * uint32_t(sizeof(RVP_ATOM)), count};
        if (!sink.put(head, [t, count](uint8_t *d) {
                for (uint32_t i = 0; i < count; i++, d += sizeof(RVP_ATOM)) {
                    CORE_PUT_BE32(d, t->atoms[i].time);
                    CORE_PUT_BE32(d + 4, floatBits(t->atoms[i].value));
                }
            }))
            return false;
    }
    return true;
}

/* ---- reading ------------------------------------------------------------------- */

// A stream held in a memory block of `length` bytes.
struct MemorySource {
    const uint8_t *p;
    uint32_t length, at = 0;
    bool head(FT_TAG *h)
    {
        if (length - at < kHead) return false;
        h->tag = CORE_GET_BE32(p + at);
        h->size = CORE_GET_BE32(p + at + 4);
        h->count = CORE_GET_BE32(p + at + 8);
        at += kHead;
        return true;
    }
    uint64_t left() const { return length - at; }
    bool data(void *dst, uint32_t n)
    {
        if (n > left()) return false;
        memcpy(dst, p + at, n);
        at += n;
        return true;
    }
};

// A stream in an open file, from its current position.
struct FileSource {
    FT_FILEREF *ref;
    bool head(FT_TAG *h) { return FT_R_READTAG(ref, h) != 0; }
    uint64_t left() const
    {
        uint64_t pos = 0;
        FT_GET_FPOS(ref, &pos);
        const uint64_t eof = FT_GET_EOF(ref);
        return eof > pos ? eof - pos : 0;
    }
    bool data(void *dst, uint32_t n) { return FT_R_READOBJ(ref, n, dst) != 0; }
};

// A track read, not yet in its set.
struct StagedTrack {
    uint32_t id;
    RVP_TRACK_PROPERTIES props;
    bool hasAtoms;
    RVP_ATOM *atoms;   // memory block of count atoms, or null
    uint32_t count;
};

struct Staged {
    std::vector<StagedTrack> tracks;
    std::string why;   // what ended a failed read
    Staged() = default;
    Staged(const Staged &) = delete;
    Staged &operator=(const Staged &) = delete;
    ~Staged()
    {
        for (StagedTrack &t : tracks) MEM_DISPOSE_PTR(&t.atoms);
    }
};

bool knownTag(uint32_t tag)
{
    return tag == RVP_TAG_VERSION || tag == RVP_TAG_COUNT || tag == RVP_TAG_ID || tag == RVP_TAG_PROPERTIES ||
           tag == RVP_TAG_ATOMS;
}

std::string tagText(uint32_t tag)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((tag >> shift) & 0xFF);
        s += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return s;
}

uint16_t get16(const uint8_t *p, bool little) { return little ? uint16_t(p[0] | p[1] << 8) : CORE_GET_BE16(p); }
uint32_t get32(const uint8_t *p, bool little)
{
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : CORE_GET_BE32(p);
}

// The next chunk's head: the tag expected and wholly inside the source.
template <class Source> bool expect(Source &src, uint32_t tag, FT_TAG *h, std::string &why)
{
    if (!src.head(h)) {
        why = "no " + tagText(tag) + " chunk";
        return false;
    }
    if (!knownTag(h->tag) || h->tag != tag) {
        why = "chunk " + tagText(h->tag) + " where " + tagText(tag) + " belongs";
        return false;
    }
    if (h->size > src.left()) {
        why = tagText(tag) + " runs past the end (" + std::to_string(h->size) + " bytes)";
        return false;
    }
    return true;
}

// A chunk of an exact size, its data into buf.
template <class Source> bool fixedChunk(Source &src, uint32_t tag, uint32_t size, uint8_t *buf, std::string &why)
{
    FT_TAG h{};
    if (!expect(src, tag, &h, why)) return false;
    if (h.size != size) {
        why = tagText(tag) + " of " + std::to_string(h.size) + " bytes, not " + std::to_string(size);
        return false;
    }
    if (!src.data(buf, size)) {
        why = tagText(tag) + " cut short";
        return false;
    }
    return true;
}

template <class Source> bool readStream(Source &src, Staged &out)
{
    std::string &why = out.why;
    uint8_t buf[sizeof(RVP_TRACK_PROPERTIES)];
    if (!fixedChunk(src, RVP_TAG_VERSION, 2, buf, why)) return false;
    const bool little = CORE_GET_BE16(buf) > 255;   // written by the other byte order
    if (!fixedChunk(src, RVP_TAG_COUNT, 2, buf, why)) return false;
    const uint16_t n = get16(buf, little);
    for (uint16_t k = 0; k < n; k++) {
        StagedTrack t{};
        if (!fixedChunk(src, RVP_TAG_ID, 4, buf, why)) return false;
        t.id = get32(buf, little);
        if (!fixedChunk(src, RVP_TAG_PROPERTIES, sizeof buf, buf, why)) return false;
        t.props.minimum = bitsFloat(get32(buf, little));
        t.props.maximum = bitsFloat(get32(buf + 4, little));
        t.props.red = get16(buf + 8, little);
        t.props.green = get16(buf + 10, little);
        t.props.blue = get16(buf + 12, little);
        memcpy(t.props.reserved, buf + 14, 2);
        out.tracks.push_back(t);   // added even when its atoms fail
        FT_TAG h{};
        if (!expect(src, RVP_TAG_ATOMS, &h, why)) return false;
        if (h.count > kMaxAtoms || h.size != h.count * uint32_t(sizeof(RVP_ATOM))) {
            why = "RVPa of " + std::to_string(h.size) + " bytes for " + std::to_string(h.count) + " atoms";
            return false;
        }
        RVP_ATOM *atoms = h.count ? static_cast<RVP_ATOM *>(MEM_NEW_PTR(h.size, MEM_F_ALLOC)) : nullptr;
        if (h.count && !atoms) {
            why = "no memory for " + std::to_string(h.count) + " atoms";
            return false;
        }
        if (!src.data(atoms, h.size)) {
            MEM_DISPOSE_PTR(&atoms);
            why = "RVPa cut short";
            return false;
        }
        auto *p = reinterpret_cast<uint8_t *>(atoms);
        for (uint32_t i = 0; i < h.count; i++, p += sizeof(RVP_ATOM))
            atoms[i] = RVP_ATOM{get32(p, little), bitsFloat(get32(p + 4, little))};
        StagedTrack &last = out.tracks.back();
        last.hasAtoms = true;
        last.atoms = atoms;
        last.count = h.count;
    }
    return true;
}

// The tracks read into the set, each at the head of its list (message 5
// each); false when one cannot be added.
bool addStaged(uint32_t setId, Staged &in)
{
    for (StagedTrack &st : in.tracks) {
        if (!RVP_TRACK_ADD(setId, st.id, &st.props, 0)) {
            if (in.why.empty()) in.why = "track " + std::to_string(st.id) + " not added (id 0, twice or no memory)";
            return false;
        }
        if (!st.hasAtoms) continue;
        RVP_TRACK *t = _RVP_TRACK_FIND(_RVP_SET_ANY(setId), st.id);
        if (!t) {   // the owner took it away on message 5
            if (in.why.empty()) in.why = "track " + std::to_string(st.id) + " gone while loading";
            return false;
        }
        _RVP_TRACK_TAKE_ATOMS(t, st.atoms, st.count);
        st.atoms = nullptr;
    }
    return true;
}

void report(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_MESSAGEC(text, code, info.c_str(), "RVP", 0, CP_MSG_LEVEL_ERROR);
}

std::string nameOf(const CP_FSSPEC *spec) { return STR_TEXT(spec->name); }

/* ---- file jobs ---------------------------------------------------------------------- */

struct FileJob {
    uint32_t setId;
    const RVP_TRACK_SET *set;   // a save's: the worker reads its tracks
    FT_FILEREF *ref = nullptr;
    CP_FSSPEC target{}, temp{};
    Staged staged;              // a load's tracks
    bool closeOnFailure = false;
};

// The file a save writes first: beside its target, its name with the
// set's id and ".tmp" added (the target's name cut to leave them room).
CP_FSSPEC tempSpec(const CP_FSSPEC &target, uint32_t setId)
{
    CP_FSSPEC t = target;
    const std::string suffix = "." + std::to_string(setId) + ".tmp";
    const uint8_t keep = uint8_t(std::min<size_t>(target.name[0], 255 - suffix.size()));
    memcpy(t.name + 1 + keep, suffix.data(), suffix.size());
    t.name[0] = uint8_t(keep + suffix.size());
    return t;
}

int32_t saveBody(CP_ASYNC_REC *, uintptr_t refcon)
{
    auto *job = reinterpret_cast<FileJob *>(refcon);
    if (!job->ref) return RVP_RESULT_WRITE_FAILED;
    FileSink sink{job->ref, {}};
    return writeStream(job->set, sink) && FT_W_SYNC(job->ref) ? RVP_RESULT_OK : RVP_RESULT_WRITE_FAILED;
}

int32_t loadBody(CP_ASYNC_REC *, uintptr_t refcon)
{
    auto *job = reinterpret_cast<FileJob *>(refcon);
    if (!job->ref) {
        job->staged.why = "the file cannot be opened";
        return RVP_RESULT_READ_FAILED;
    }
    FileSource src{job->ref};
    return readStream(src, job->staged) ? RVP_RESULT_OK : RVP_RESULT_READ_FAILED;
}

// Main thread: the written file closed and renamed over its target (or
// removed), the owner told; frees the job.
int32_t finishSave(FileJob *job, int32_t result)
{
    const bool wrote = job->ref != nullptr;
    if (wrote && !FT_W_CLOSE_EXTENDED(&job->ref)) result = RVP_RESULT_WRITE_FAILED;
    std::string from, to;
    if (result == RVP_RESULT_OK &&
        (FT_SPEC_TO_PATH(&job->temp, from) || FT_SPEC_TO_PATH(&job->target, to) || rename(from.c_str(), to.c_str())))
        result = RVP_RESULT_WRITE_FAILED;
    if (result == RVP_RESULT_OK) {
        CP_FSSPEC folder = job->target;
        folder.name[0] = 0;
        FT_SYNC_SPEC(&folder, 1);   // the rename itself reaches the disk
    } else {
        if (wrote) FT_DELETE(&job->temp);
        report("[RVP] Value-point file not written; the old file stays", result, nameOf(&job->target));
    }
    if (RVP_TRACK_SET *s = _RVP_SET_ANY(job->setId)) {
        s->busy = 0;
        _RVP_SEND(s, result == RVP_RESULT_OK ? RVP_MSG_SAVED : RVP_MSG_SAVE_FAILED, 0, 0);
    }
    delete job;
    return result == RVP_RESULT_OK;
}

// Main thread: the file closed, the tracks read added, the owner told (a
// failed asynchronous load closes the set); frees the job.
int32_t finishLoad(FileJob *job, int32_t result)
{
    if (job->ref) FT_R_CLOSE(&job->ref);
    RVP_TRACK_SET *s = _RVP_SET_ANY(job->setId);
    if (s) s->busy = 0;
    if (s && !addStaged(job->setId, job->staged)) result = RVP_RESULT_READ_FAILED;
    if (result != RVP_RESULT_OK) report("[RVP] Value-point file not read", result, nameOf(&job->target) + ": " + job->staged.why);
    const uint32_t setId = job->setId;
    const bool close = job->closeOnFailure && result != RVP_RESULT_OK;
    delete job;
    if ((s = _RVP_SET_ANY(setId)) != nullptr) {
        _RVP_SEND(s, result == RVP_RESULT_OK ? RVP_MSG_OPENED : RVP_MSG_LOAD_FAILED, 0, 0);
        if (close) RVP_CLOSE(setId);
    }
    return result == RVP_RESULT_OK;
}

void saveDone(CP_ASYNC_REC *, int32_t result, uint32_t, uintptr_t refcon)
{
    finishSave(reinterpret_cast<FileJob *>(refcon), result);
}

void loadDone(CP_ASYNC_REC *, int32_t result, uint32_t, uintptr_t refcon)
{
    finishLoad(reinterpret_cast<FileJob *>(refcon), result);
}

// A save or load on the caller's thread, or started on a worker with the
// set busy; a worker that cannot start fails the call as a failed job.
int32_t runJob(RVP_TRACK_SET *s, FileJob *job, bool load, bool asynchronous)
{
    auto body = load ? loadBody : saveBody;
    if (!asynchronous) return load ? finishLoad(job, body(nullptr, uintptr_t(job))) : finishSave(job, body(nullptr, uintptr_t(job)));
    s->busy = 1;
    CP_ASYNC_REC *rec = nullptr;
    if (CP_ASYNC_NEW_THREAD(&rec, 0, body, uintptr_t(job), load ? loadDone : saveDone, uintptr_t(job))) return 1;
    job->closeOnFailure = false;
    if (load) finishLoad(job, RVP_RESULT_READ_FAILED);
    else finishSave(job, RVP_RESULT_WRITE_FAILED);
    return 0;
}

// The set for a save or load: there, not busy, its transport stopped.
RVP_TRACK_SET *storable(uint32_t setId, const char *what)
{
    RVP_TRACK_SET *s = _RVP_SET_ANY(setId);
    if (!s || s->busy) {
        report(what, -1, "no such set or the set is busy: " + std::to_string(setId));
        return nullptr;
    }
    if (s->state != RVP_STATE_STOPPED) {
        report(what, -1, "the transport runs: " + std::to_string(setId));
        return nullptr;
    }
    return s;
}

}  // namespace

int32_t RVP_SAVE(uint32_t setId, uint32_t kind, void *destination, int32_t asynchronous)
{
    static const char kWhat[] = "[RVP] Value points not saved";
    RVP_TRACK_SET *s = storable(setId, kWhat);
    if (!s || !destination || kind > RVP_KIND_FILE) return 0;
    if (kind == RVP_KIND_MEMORY) {
        auto **out = static_cast<uint8_t **>(destination);
        *out = nullptr;
        MemorySink sink;
        if (!writeStream(s, sink)) {
            MEM_DISPOSE_PTR(&sink.block);
            report(kWhat, RVP_RESULT_WRITE_FAILED, "memory block");
            _RVP_SEND(s, RVP_MSG_SAVE_FAILED, 0, 0);
            return 0;
        }
        *out = sink.block;
        _RVP_SEND(s, RVP_MSG_SAVED, 0, 0);
        return 1;
    }
    auto *job = new FileJob{};
    job->setId = setId;
    job->set = s;
    s->file = job->target = *static_cast<const CP_FSSPEC *>(destination);
    job->temp = tempSpec(job->target, setId);
    FT_W_OPEN_EXTENDED(&job->temp, RVP_FILE_CREATOR, RVP_FILE_TYPE, &job->ref, 0, 0);
    return runJob(s, job, false, asynchronous != 0);
}

int32_t RVP_LOAD(uint32_t setId, uint32_t kind, const void *source, int32_t asynchronous)
{
    static const char kWhat[] = "[RVP] Value points not loaded";
    RVP_TRACK_SET *s = storable(setId, kWhat);
    if (!s || !source || kind > RVP_KIND_FILE) return 0;
    while (s->tracks) RVP_TRACK_REMOVE(setId, s->tracks->id);
    if ((s = _RVP_SET_ANY(setId)) == nullptr) return 0;   // the owner closed it
    if (kind == RVP_KIND_MEMORY) {
        Staged staged;
        MemorySource src{static_cast<const uint8_t *>(source), MEM_GET_SIZE_PTR(source)};
        const bool read = readStream(src, staged);
        const bool ok = addStaged(setId, staged) && read;   // what was read stays, whole or not
        if (!ok) report(kWhat, RVP_RESULT_READ_FAILED, "memory block: " + staged.why);
        if ((s = _RVP_SET_ANY(setId)) != nullptr) _RVP_SEND(s, ok ? RVP_MSG_OPENED : RVP_MSG_LOAD_FAILED, 0, 0);
        return ok;
    }
    auto *job = new FileJob{};
    job->setId = setId;
    job->set = s;
    s->file = job->target = *static_cast<const CP_FSSPEC *>(source);
    job->closeOnFailure = asynchronous != 0;
    FT_R_OPEN_EXTENDED(&job->target, &job->ref, 0);
    return runJob(s, job, true, asynchronous != 0);
}

uint32_t RVP_OPEN(uint32_t kind, const void *source, int32_t asynchronous, RVP_OWNER_HOOK hook, uint32_t refcon,
                  uint32_t flags)
{
    if (!source || kind > RVP_KIND_FILE) return 0;
    RVP_TRACK_SET *s = _RVP_SET_MAKE(flags, hook, refcon);
    if (!s) return 0;
    const uint32_t id = s->id;
    if (!RVP_LOAD(id, kind, source, asynchronous)) {
        RVP_CLOSE(id);
        return 0;
    }
    return id;
}
