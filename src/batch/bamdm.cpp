/*
 * bamdm.cpp -- the segment-detection command (bamdm.h).
 */
#include "batch/bamdm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/imc.h"
#include "app/matspec.h"
#include "batch/bamcmds.h"
#include "batch/bamexec.h"
#include "content/comreq.h"
#include "content/container.h"
#include "content/matorigin.h"
#include "content/thingobj.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/qtpctl.h"
#include "media/qtplay.h"

namespace {

constexpr uint32_t kClip = CP_FOURCC("clip"), kOrigin = CP_FOURCC("MORI");
constexpr uint32_t kMovieFlavours[] = {CP_FOURCC("MooV"), CP_FOURCC("MooW")};
constexpr uint32_t kSkippedMaterial = 0x10 | 0x01 | 0x80;
constexpr uint32_t kOpenFlags = CP_QT_F_RESOLVE;
constexpr uint32_t kNameMax = 63;
const char kInit[] = "Failed to initialize Command";

struct File {
    uint32_t clipId;
    uint32_t percent;    // 0 or 100
    CP_FSSPEC spec;
    uint8_t name[64];    // the material's file name
};

struct Record {
    uint32_t id, runtimeId, scriptId, clientId;
    std::vector<File> files;
    size_t index = 0;    // the file in hand
    bool failed = false;
    CP_QT *movie = nullptr;
    bool looked = false;   // the movie's tracks were looked at
    // The file's segments, the one in hand and the next number.
    std::vector<CP_QT_TC_SEGMENT> segments;
    size_t segment = 0;
    uint32_t counter = 1;
    uint8_t sourceName[64] = {}, proposed[64] = {};
    int64_t maximum = 0;   // the clip's whole length in frames
    bool nameOk = false;   // the proposed name stands
};
std::vector<std::unique_ptr<Record>> sRecords;
uint32_t sRecordIds;

Record *recordOf(uintptr_t id)
{
    for (auto &r : sRecords)
        if (r->id == uint32_t(id)) return r.get();
    return nullptr;
}
void drop(Record *r)
{
    sRecords.erase(std::remove_if(sRecords.begin(), sRecords.end(), [r](const auto &p) { return p.get() == r; }),
                   sRecords.end());
}

KELDBAM_SCRIPT_RUNTIME *runOf(const Record *r) { return KELDBAM_SCRIPT_RUN_BY_ID(r->runtimeId); }
void say(const Record *r, uint32_t level, const std::string &text) { KELDBAM_SCRIPT_SAY_BY_ID(r->runtimeId, level, text); }
void log(const Record *r, const std::string &text, int32_t code = 0, const std::string *detail = nullptr)
{
    KELDBAM_SCRIPT_LOG_BY_ID(r->runtimeId, text, code, detail);
}
std::string nameOf(const File &f) { return STR_TEXT(f.name); }

/* ---- the new clips ---------------------------------------------------------------------------- */

uint32_t wordField(const KELD_COM_OBJ *o, uint32_t selector)
{
    uint8_t field[256] = {};
    uint32_t v = 0;
    if (KELD_COM_OBJ_GET_CLIP_PROPERTY(o, selector, field)) memcpy(&v, field, sizeof v);
    return v;
}

// The clip's name and whole length (its used part and both trims); false
// when it cannot be read.
bool readSource(Record *r, const File &f)
{
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, f.clipId, 0, 0, 0);
    if (!o) return false;
    uint8_t field[256] = {};
    const bool named = KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, field) != 0;
    STR_COPY_MAX(r->sourceName, field, kNameMax);
    CPD duration{};
    if (KELD_COM_OBJ_GET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, field)) memcpy(&duration, field, sizeof duration);
    r->maximum = int64_t(wordField(o, KELD_COM_CLIP_FROM)) + CPD_TO_FRAMES(&duration) + wordField(o, KELD_COM_CLIP_TO);
    KELD_COM_OBJ_KILL(&o);
    return named;
}

// The segment in hand made a copy of the clip; its id, 0 when none was made.
uint32_t copySegment(const Record *r, const File &f)
{
    const CP_QT_TC_SEGMENT &s = r->segments[r->segment];
    KELD_COM_OBJ *o = KELD_COM_OBJ_NEW(nullptr, KELD_COM_OBJ_CLIP, f.clipId, 0, 0, 0);
    if (!o) return 0;
    struct Kill {
        KELD_COM_OBJ **o;
        ~Kill() { KELD_COM_OBJ_KILL(o); }
    } kill{&o};
    if (!KELD_COM_OBJ_REPLICATE(o)) return 0;
    const uint32_t position = uint32_t(SMPTE_WORD2FRAMES(s.position));
    const uint32_t frames = CPD_TO_FRAMES(&s.duration);
    const int64_t rest = r->maximum - int64_t(frames) - int64_t(position);
    const bool first = r->segment == 0, last = r->segment + 1 == r->segments.size();
    const uint32_t trimIn = first ? 0 : position, trimOut = last || rest < 0 ? 0 : uint32_t(rest);
    CPD duration = s.duration;
    const bool set = KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FROM, trimIn, nullptr) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_TO, trimOut, nullptr) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_DURA, 0, &duration) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_FLAG, KELDBAM_DM_CLIP_FLAGS, nullptr) &&
                     KELD_COM_OBJ_SET_CLIP_PROPERTY(o, KELD_COM_CLIP_NAME, 0, r->proposed);
    if (!set || !KELD_COM_OBJ_SAVE(o)) {
        const std::string name = STR_TEXT(r->proposed);
        log(r, "Basic DM: Segment clip not saved", -2, &name);
        KELD_COM_OBJ_CANCEL(o);
        return 0;
    }
    return KELD_COM_OBJ_GET_ID(o);
}

void announce(const Record *r, const File &f, uint32_t clip)
{
    const CP_QT_TC_SEGMENT &s = r->segments[r->segment];
    uint8_t origin[KELD_PROP_MORI_SIZE] = {};
    STR_COPY_MAX(origin + KELD_PROP_MORI_TEXT1, r->sourceName, kNameMax);
    CORE_PUT_BE32(origin + KELD_PROP_MORI_IN, s.timeCode);
    CORE_PUT_BE32(origin + KELD_PROP_MORI_OUT, SMPTE_WORD_ADD(s.timeCode, int32_t(CPD_TO_FRAMES(&s.duration))));
    KELD_COM_PROP_SET_EXT(clip, kClip, origin, sizeof origin, kOrigin, nullptr, 0, nullptr, 0, 0, kOrigin);
    uint8_t event[KELDBAM_DM_EVENT_SIZE] = {};
    memcpy(event + KELDBAM_DM_EVENT_SOURCE, &f.clipId, 4);
    memcpy(event + KELDBAM_DM_EVENT_CLIP, &clip, 4);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_SCRIPT, event, sizeof event, 0);
    if (r->scriptId) KELDBAM_EXECUTE_ACTIONS(kClip, r->scriptId, r->clientId, &clip, 1, 0, nullptr);
    const std::string file = nameOf(f);
    log(r, "Basic DM: Segment Detected", 0, &file);
}

void nextSegment(Record *r);
void closeMovie(Record *r);

// Segment work runs from a deferred call: neither inside the playback
// object's hook nor inside the content manager's answer, which arrives
// within a turn of its base that a write of ours would end.
enum : uintptr_t { kFirstSegment = 0, kNameAnswered = 1 };
void segmentStep(uintptr_t id, uintptr_t what, uintptr_t, uintptr_t)
{
    Record *r = recordOf(id);
    if (!r) return;
    if (what == kNameAnswered) {
        const File &f = r->files[r->index];
        if (r->nameOk)
            if (const uint32_t clip = copySegment(r, f)) announce(r, f, clip);
        r->segment++;
    }
    nextSegment(r);
}
void later(Record *r, uintptr_t what)
{
    if (CP_ASYNC_NEW_DEFERRED_CALLBACK(0, r->id, what, 0, 0, segmentStep)) return;
    log(r, "Basic DM: Out of memory", -3);
    r->failed = true;
    r->segments.clear();
    closeMovie(r);
}

// The content manager's answer on the proposed name: the copy only when it
// stands as proposed.
void nameChecked(const uint8_t *answered, uintptr_t id)
{
    Record *r = recordOf(id);
    if (!r) return;
    r->nameOk = answered && STR_TEXT(answered) == STR_TEXT(r->proposed);
    later(r, kNameAnswered);
}

// The next segment's name asked for; after the last the movie goes.
void nextSegment(Record *r)
{
    const File &f = r->files[r->index];
    for (; r->segment < r->segments.size(); r->segment++) {
        if (r->segments[r->segment].kind != CP_QT_TC_SEGMENT_KIND) continue;
        if (!readSource(r, f)) continue;
        char suffix[16];
        snprintf(suffix, sizeof suffix, "_S%03u", r->counter++);
        STR_SET_TEXT(r->proposed, STR_TEXT(r->sourceName) + suffix, kNameMax);
        // The answer comes later (a failed send answers at once, with none).
        KELDCOM_CHECK_CLIPNAME_ASYNC(r->proposed, kClip, nameChecked, r->id);
        return;
    }
    r->segments.clear();
    closeMovie(r);
}

/* ---- processing ------------------------------------------------------------------------------- */

void process(Record *r);

// The file in hand done: the next one.
void fileDone(Record *r)
{
    r->files[r->index].percent = 100;
    r->index++;
    process(r);
}

// The movie disposed; the file is done once it is gone.
void closeMovie(Record *r)
{
    if (r->movie && CP_QT_DISPOSE(&r->movie, 1)) return;
    if (r->movie) CP_QT_DISPOSE(&r->movie, 0);
    fileDone(r);
}

uint32_t movieHook(CP_QT *o, uint32_t code, uint32_t, int32_t result, void *data, uint32_t extra, uintptr_t refCon)
{
    Record *r = recordOf(refCon);
    if (!r || r->movie != o) {
        if (code == CP_QT_HOOK_SCANNED && data) MEM_DISPOSE_PTR(&data);
        return 0;
    }
    File &f = r->files[r->index];
    const std::string file = nameOf(f);
    switch (code) {
    case CP_QT_HOOK_OPENED:
        if (result != 0) {
            log(r, "Basic DM: File Failed", result, &file);
            r->failed = true;
            closeMovie(r);
        }
        break;
    case CP_QT_HOOK_TRACKS: {
        // The movie's tracks are known from here: once per file.
        if (r->looked) break;
        r->looked = true;
        uint32_t duration = 0;
        uint8_t timeCode = 0;
        const bool hasDuration = CP_QT_GET_PROPERTY(o, CP_QT_P_DURATION, &duration) && duration != 0;
        const bool hasTimeCode = CP_QT_GET_PROPERTY(o, CP_QT_P_HAS_TIMECODE, &timeCode) && timeCode;
        if (!hasDuration) log(r, "Basic DM: Duration in Movie", 0, &file);
        if (!hasTimeCode) log(r, "Basic DM: No TimeCode Track in Movie", 0, &file);
        const uint32_t scan = 1;
        if (!hasDuration || !hasTimeCode || !CP_QT_DO(o, CP_QT_DO_TC_SCAN, &scan)) closeMovie(r);
        break;
    }
    case CP_QT_HOOK_SCANNED: {
        // Whole entries only, of the size reported.
        const uint32_t n = data ? extra / uint32_t(sizeof(CP_QT_TC_SEGMENT)) : 0;
        r->segments.assign(static_cast<const CP_QT_TC_SEGMENT *>(data), static_cast<const CP_QT_TC_SEGMENT *>(data) + n);
        if (data) MEM_DISPOSE_PTR(&data);
        r->segment = 0;
        r->counter = 1;
        later(r, kFirstSegment);
        break;
    }
    case CP_QT_HOOK_DISPOSED:
        r->movie = nullptr;
        fileDone(r);
        break;
    default: break;
    }
    return 0;
}

void progress(const Record *r)
{
    KELDBAM_SCRIPT_RUNTIME *run = runOf(r);
    if (!run) return;
    uint32_t done = 0, sum = 0;
    for (const File &f : r->files) {
        sum += f.percent;
        done += f.percent >= 100;
    }
    const std::string text = "Processing file(s): " + std::to_string(done) + " done";
    _KELDBAM_SCRIPT_SEND_PROGRESS(run, sum, 100 * uint32_t(r->files.size()), text.c_str());
}

void finish(Record *r)
{
    KELDBAM_SCRIPT_RUNTIME *run = runOf(r);
    const bool failed = r->failed;
    if (failed) {
        log(r, "Basic DM: Failed", -5);
        say(r, KELDBAM_LEVEL_WARNING, "Basic DM one or more Clips failed");
    } else {
        log(r, "Basic DM: All clips done");
        say(r, KELDBAM_LEVEL_INFO, "Basic DM done");
    }
    drop(r);
    if (!run) return;
    if (failed) KELDBAM_SCRIPT_FAIL(run, "Basic DM error");
    else _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(run, KELDBAM_CMD_DONE, nullptr);
}

// The next file opened, or the end.
void process(Record *r)
{
    progress(r);
    const size_t count = r->files.size();
    for (; r->index < count; r->index++) {
        File &f = r->files[r->index];
        const std::string which =
            std::to_string(r->index + 1) + " of " + std::to_string(count) + " : \"" + nameOf(f) + "\"";
        log(r, "Basic DM: Parsing Clip ", 0, &which);
        r->looked = false;
        r->movie = CP_QT_CREATE_FROM_FILE(kOpenFlags, &f.spec, movieHook, r->id);
        if (r->movie) return;
        r->failed = true;
        f.percent = 100;
    }
    finish(r);
}

// The clip's file entry when it has a movie material; false when it has
// none or its container does not resolve (logged).
bool fileOf(const Record *r, uint32_t clip, File *out)
{
    KELDBAM_CLIP_MATERIALS ms;
    if (!ms.read(clip, 0)) return false;
    for (const KELD_MATERIAL_SPEC *m : ms.list) {
        if ((m->materialFlags & kSkippedMaterial) ||
            std::find(std::begin(kMovieFlavours), std::end(kMovieFlavours), m->flavor) == std::end(kMovieFlavours))
            continue;
        KELDCOM_CONTAINER_INFO info{};
        *out = File{clip, 0, {}, {}};
        STR_COPY_MAX(out->name, m->fileName, kNameMax);
        // A file that is not there fails as it is opened.
        if (!KELDCOM_RESOLVE_CONTAINER(0, m->containerId, &info) ||
            !KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, m->fileName, &out->spec, nullptr, 0)) {
            const std::string name = STR_TEXT(m->name);
            log(r, "Basic DM: Cannot resolve container for DM", -1, &name);
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

int32_t KELDBAM_CMD_BASIC_DM_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *, std::string *failure)
{
    auto owned = std::make_unique<Record>();
    Record *r = owned.get();
    r->id = ++sRecordIds;
    r->runtimeId = run->runtimeId;
    r->scriptId = CORE_GET_BE32(&run->setup[KELDBAM_SETUP_DM_SCRIPT]);
    r->clientId = run->clientId;
    try {
        r->files.reserve(run->objects.size());
    } catch (const std::bad_alloc &) {
        *failure += kInit;
        return KELDBAM_CMD_FAILED;
    }
    sRecords.push_back(std::move(owned));
    say(r, KELDBAM_LEVEL_INFO, "Starting Basic DM of " + std::to_string(run->objects.size()) + " clip(s)");
    for (uint32_t clip : run->objects) {
        File f{};
        if (fileOf(r, clip, &f)) r->files.push_back(f);
    }
    process(r);
    return KELDBAM_CMD_PENDING;
}

uint32_t _KELDBAM_DM_COUNT(void) { return uint32_t(sRecords.size()); }

void _KELDBAM_DM_RESET(void)
{
    for (auto &r : sRecords)
        if (r->movie) CP_QT_DISPOSE(&r->movie, 0);
    sRecords.clear();
}
