/*
 * comanal.cpp -- the clip analysis (comanal.h).
 */
#include "engine/comanal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include "app/matspec.h"
#include "app/remdata.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/container.h"
#include "content/thingprop.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/timers.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/query.h"
#include "db/record.h"
#include "devices/prompt.h"
#include "engine/comeng.h"
#include "engine/comwcapp.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kCLIP = F("CLIP"), kCOME = F("COME");
constexpr uint32_t kSeen = F("SEEN"), kThingClip = F("clip");
constexpr uint32_t kCursFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;

enum JobState : uint32_t { kGather = 0, kUpdate = 1, kDone = 2, kBusy = 3 };

struct Job {
    uint64_t serial;
    uint32_t clipId;
    JobState state;
    KELDCOM_CLIP2MAT_RESULT *materials;
    std::vector<KELDCOM_CLAN_PROP> props;
    uint32_t promptDeadline;   // ticks; 0 while no script of the job is on the prompter
};

struct State {
    bool running = false;
    NTM_CURS *search = nullptr;
    bool searching = false;
    uint32_t nextSearch = 0;   // tick deadline; 0 at once
    std::list<std::unique_ptr<Job>> jobs;
    uint64_t serials = 0;
    PROMPT *prompter = nullptr;   // shared by the jobs, made on first use
};
State sClan;

void clanError(const char *what, uint32_t clip)
{
    char info[32];
    snprintf(info, sizeof info, "clip %u", clip);
    CP_CORE_MESSAGEC(what, -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

Job *jobBySerial(uint64_t serial)
{
    for (auto &j : sClan.jobs)
        if (j->serial == serial) return j.get();
    return nullptr;
}

uint32_t fieldSize(uint32_t code)
{
    const NTM_FIELD *f = gKELDCOM_ENG && gKELDCOM_ENG->base ? NTM_BASE_TABLE_FIELD_GET(gKELDCOM_ENG->base, kCLIP, code)
                                                             : nullptr;
    return f ? f->size : 0;
}

/* ---- the wire analyser ------------------------------------------------------------------------ */

// The file a material's container and name describe.
bool materialFile(const KELD_MATERIAL_SPEC &spec, CP_FSSPEC *file)
{
    KELDCOM_CONTAINER_INFO info{};
    return KELDCOM_RESOLVE_CONTAINER(0, spec.containerId, &info) &&
           KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(&info, spec.fileName, file, nullptr, 1);
}

// The story of a wire material: its component row's range read from the
// file. Empty when the row, the file or the range is not there.
std::vector<uint8_t> wireStory(uint32_t clipId, const KELD_MATERIAL_SPEC &spec)
{
    std::vector<uint8_t> story;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kCOME, kCursFlags, nullptr, nullptr, 0);
    if (!c) return story;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    const uint32_t component = F("TEXT");
    if (q && NTM_QUERY_SET_KEY_VALUE(q, F("CLIP"), NTM_KEY_EQUAL, &clipId, nullptr) &&
        NTM_QUERY_SET_KEY_VALUE(q, F("MEDI"), NTM_KEY_EQUAL, &spec.materialId, nullptr) &&
        NTM_QUERY_SET_KEY_VALUE(q, F("COMP"), NTM_KEY_EQUAL, &component, nullptr)) {
        NTM_CURS_SET_QUERY(c, q);
        q = nullptr;
        NTM_CURS_QUERY(c, nullptr, 1);
    }
    NTM_QUERY_DISPOSE(&q);
    int32_t offset = 0;
    uint32_t length = 0;
    const bool row = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (row) {
        NTM_CURS_FIELD_GET(c, 0, F("OFFS"), 0, &offset, sizeof offset);
        NTM_CURS_FIELD_GET(c, 0, F("SIZE"), 0, &length, sizeof length);
    }
    NTM_CURS_DISPOSE(&c);
    CP_FSSPEC file{};
    if (!row || offset < 0 || !length || !materialFile(spec, &file)) return story;
    FT_FILEREF *r = nullptr;
    if (!FT_R_OPEN_EXTENDED(&file, &r, 0) || !r) return story;
    const uint64_t eof = FT_GET_EOF(r);
    if (uint64_t(offset) + length <= eof && FT_SET_FPOS(r, uint64_t(offset))) {
        story.resize(length);
        if (!FT_R_READOBJ(r, length, story.data())) story.clear();
    }
    FT_R_CLOSE(&r);
    return story;
}

// 0: not applicable; 1: taken (values recorded).
uint32_t wireAnalyser(Job *j)
{
    if (!j->materials || !j->materials->count) return 0;
    for (uint32_t i = 0; i < j->materials->count; i++) {
        const KELD_MATERIAL_SPEC &spec = j->materials->specs[i];
        if (spec.component != F("TEXT") || spec.flavor != F("WIRE")) continue;
        const std::vector<uint8_t> story = wireStory(j->clipId, spec);
        if (story.empty()) continue;
        return KELDCOM_CLAN_WIRE_VALUES(story.data(), uint32_t(story.size()), j->props) ? 1 : 0;
    }
    return 0;
}

/* ---- the prompter analyser ------------------------------------------------------------------- */

uint32_t promptId(const Job *j) { return uint32_t(j->serial); }

Job *jobByPromptId(uint32_t id)
{
    for (auto &j : sClan.jobs)
        if (j->promptDeadline && promptId(j.get()) == id) return j.get();
    return nullptr;
}

// _KELDCOM_CLAN_PROMPTER_HOOK: a script laid out: its length is the clip's
// offset and duration.
void prompterHook(PROMPT *p, int32_t message, uint32_t fileId, uintptr_t)
{
    if (message != PROMPT_HOOK_LOADED) return;
    Job *j = jobByPromptId(fileId);
    if (!j) {
        PROMPT_FILE_UNLOAD(p, fileId);
        return;
    }
    uint32_t length = 0;
    PROMPT_GET_STATUS(p, nullptr, &length, nullptr);
    CPD d{};
    d.frames = uint8_t(length);
    d.seconds = uint8_t(length >> 8);
    d.minutes = uint8_t(length >> 16);
    d.hours = uint8_t(length >> 24);
    d.frameCount = CPD_TO_FRAMES(&d);
    KELDCOM_CLAN_RECORD(j->props, F("OFFS"), &d);
    KELDCOM_CLAN_RECORD(j->props, F("DURA"), &d);
    PROMPT_FILE_UNLOAD(p, fileId);
    j->promptDeadline = 0;
    j->state = kUpdate;
}

PROMPT *sharedPrompter()
{
    if (!sClan.prompter) {
        PROMPT_PREFS prefs;
        PROMPT_INIT_PREF(&prefs);
        prefs.hidden = 1;
        sClan.prompter = PROMPT_NEW(nullptr, &prefs, prompterHook, 0);
    }
    return sClan.prompter;
}

// 0: not applicable; 2: a script is on the prompter, whose hook ends the job.
uint32_t promptAnalyser(Job *j)
{
    PROMPT *p = sharedPrompter();
    if (!p || !j->materials || !j->materials->count) return 0;
    for (uint32_t i = 0; i < j->materials->count; i++) {
        const KELD_MATERIAL_SPEC &spec = j->materials->specs[i];
        if (spec.masterId != spec.materialId || spec.flavor != F("PRMP")) continue;
        int32_t loaded = 0;
        if (spec.materialFlags & KELD_MATERIAL_MF_DATA) {
            uint32_t size = 0;
            const void *data = KELD_MATERIAL_DATA_GET(spec.dataBlock, &size);
            loaded = data ? PROMPT_FILE_LOAD_FROM_BUF(p, promptId(j), data, size) : 0;
        } else {
            CP_FSSPEC file{};
            if (!materialFile(spec, &file)) continue;
            loaded = PROMPT_FILE_LOAD(p, promptId(j), &file);
        }
        if (!loaded) return 0;
        j->promptDeadline = TIMEOUT_MARK(0, KELDCOM_CLAN_PROMPT_SECONDS);
        if (!j->promptDeadline) j->promptDeadline = 1;
        return 2;
    }
    return 0;
}

// A script not laid out in time ends its job without values.
void promptLate(Job *j)
{
    if (!j->promptDeadline || !TIMEOUT_IS_EXPIRED(j->promptDeadline)) return;
    clanError("[CLAN] A prompter text took too long to lay out", j->clipId);
    PROMPT_FILE_UNLOAD(sClan.prompter, promptId(j));
    j->promptDeadline = 0;
    j->props.clear();
    j->state = kUpdate;
}

// The analysers in order: 0 not applicable, 1 done, 2 done later.
uint32_t (*const kAnalysers[])(Job *) = {wireAnalyser, promptAnalyser};

/* ---- the worker ----------------------------------------------------------------------------------- */

void gathered(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t serial)
{
    Job *j = jobBySerial(serial);
    if (!j) {
        KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
        return;
    }
    j->materials = result;
    for (auto analyser : kAnalysers)
        if (const uint32_t taken = analyser(j)) {
            if (taken == 2) return;   // the job stays busy until it ends
            break;
        }
    j->state = kUpdate;
}

void gather(Job *j)
{
    j->state = kBusy;
    if (!KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, j->clipId, nullptr, 0, gathered, uintptr_t(j->serial))) {
        j->props.clear();
        j->state = kUpdate;
    }
}

// The clip written back in a turn of its own: 'SEEN' 0, fields into the
// record, properties through the property server. The job is done when the
// turn has run (or none could be queued).
void write(Job *j)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kCLIP, kCursFlags, nullptr, nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    if (q && NTM_QUERY_SET_KEY_VALUE(q, NTM_HEADER_ID, NTM_KEY_EQUAL, &j->clipId, nullptr)) {
        NTM_CURS_SET_QUERY(c, q);
        q = nullptr;
        NTM_CURS_QUERY(c, nullptr, 1);
    }
    NTM_QUERY_DISPOSE(&q);
    if (c && NTM_CURS_RECORD_COUNT(c, 0)) {   // a deleted clip is left alone
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kSeen, 0, 0);
        for (const KELDCOM_CLAN_PROP &p : j->props) {
            if (p.field)
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, p.field, 0, p.value.data(), uint32_t(p.value.size()), 0);
            else
                KELD_COM_PROP_SET_EXT(j->clipId, kThingClip, p.value.data(), uint32_t(p.value.size()), p.code,
                                      nullptr, 0, nullptr, 0, 0, p.flavour);
        }
        if (!NTM_CURS_SELECTION_MODIFY(c, 1)) clanError("[CLAN] An analysed clip could not be written", j->clipId);
    }
    if (c) NTM_CURS_DISPOSE(&c);
}

void update(Job *j)
{
    j->state = kBusy;
    const uint64_t serial = j->serial;
    const bool queued = KELDCOM_ROWS_TURN("[CLAN] analysed clip", [serial](uint32_t) {
        if (Job *job = jobBySerial(serial)) {
            write(job);
            job->state = kDone;
        }
    });
    if (!queued) {
        clanError("[CLAN] An analysed clip could not be written", j->clipId);
        j->state = kDone;
    }
}

void release(Job *j)
{
    KELDCOM_CLIP2MATERIALS_DISPOSE(&j->materials);
    sClan.jobs.remove_if([j](const std::unique_ptr<Job> &p) { return p.get() == j; });
}

int32_t searchHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (c != sClan.search) return 0;
    if (code == NTM_CURS_MSG_DISPOSED) {   // taken by the closing base
        sClan.search = nullptr;
        return 0;
    }
    if (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED) return 0;
    sClan.searching = false;
    if (code == NTM_CURS_MSG_ABORTED) return 0;
    struct Found {
        uint16_t seen;
        uint32_t id;
    };
    std::vector<Found> found;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        uint16_t seen = 0;
        NTM_CURS_FIELD_GET(c, 0, kSeen, i, &seen, sizeof seen);
        found.push_back({seen, NTM_CURS_RECORD_GET_ID(c, 0, i)});
    }
    NTM_CURS_DATA_DISPOSE(c, 0);
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.seen != b.seen ? a.seen > b.seen : a.id < b.id; });
    if (found.empty()) {
        sClan.nextSearch = TIMEOUT_MARK(0, KELDCOM_CLAN_IDLE_SECONDS);
        return 0;
    }
    for (const Found &f : found) {
        if (sClan.jobs.size() >= KELDCOM_CLAN_JOBS_MAX) break;
        bool listed = false;
        for (auto &j : sClan.jobs) listed = listed || j->clipId == f.id;
        if (listed) continue;
        auto j = std::make_unique<Job>();
        j->serial = ++sClan.serials;
        j->clipId = f.id;
        j->state = kGather;
        j->materials = nullptr;
        sClan.jobs.push_back(std::move(j));
    }
    return 0;
}

void searchOpen()
{
    sClan.search = NTM_CURS_NEW(KELD_COM_BASE_ID, kCLIP, kCursFlags, nullptr, searchHook, 0);
    NTM_QUERY *q = sClan.search ? NTM_QUERY_NEW(&sClan.search->desc) : nullptr;
    const uint16_t zero = 0;
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kSeen, NTM_KEY_GREATER, &zero, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        if (sClan.search) NTM_CURS_DISPOSE(&sClan.search);
        sClan.search = nullptr;
        CP_CORE_MESSAGEC("[CLAN] No search for clips to analyse", -1, nullptr, KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
        return;
    }
    NTM_CURS_SET_QUERY(sClan.search, q);
}

}   // namespace

int32_t KELDCOM_CLAN_RECORD(std::vector<KELDCOM_CLAN_PROP> &props, uint32_t code, const void *value)
{
    uint32_t flavour = 0, size = 0, field = 0;
    const KELDINIT_PROP_ROW *row = nullptr;
    for (const KELDINIT_PROP_ROW *r = gcKELDINIT_PROP; r->id; r++)
        if (r->id == code) {
            row = r;
            break;
        }
    static const struct { uint32_t kind, size; } kFixed[] = {
        {F("CPTT"), 8}, {F("SLOT"), 1364}, {F("TC  "), 4}, {F("UL  "), 4},
        {F("DURA"), 16}, {F("BOOL"), 1}, {F("CPT "), 4}};
    if (row && row->format) {
        flavour = row->format;
        for (const auto &k : kFixed)
            if (k.kind == flavour) size = k.size;
    } else {
        field = code;
        size = fieldSize(code);
        if (!size) return 0;   // neither defined nor a clip field
    }
    const auto *v = static_cast<const uint8_t *>(value);
    if (flavour == F("STRG")) size = v[0] + 1u;
    else if (flavour == F("TEXT")) size = uint32_t(strlen(static_cast<const char *>(value))) + 1;
    if (!size) return 0;
    props.push_back({code, field, flavour, std::vector<uint8_t>(v, v + size)});
    return 1;
}

int32_t KELDCOM_CLAN_WIRE_VALUES(const uint8_t *story, uint32_t length, std::vector<KELDCOM_CLAN_PROP> &props)
{
    KELDCOM_WCAP_STORY st{};
    if (!KELDCOM_WCAP_PARSE(story, length, &st)) return 0;
    if (st.title[0]) KELDCOM_CLAN_RECORD(props, F("NAME"), st.title);
    if (st.number) {
        char digits[16];
        uint8_t text[16];
        snprintf(digits, sizeof digits, "%u", st.number);
        text[0] = uint8_t(strlen(digits));
        memcpy(text + 1, digits, text[0]);
        KELDCOM_CLAN_RECORD(props, F("NUMB"), text);
    }
    // The whole marked line (not only the low eight bits of its length).
    if (st.markLength[0] && st.markOffset[0] < length && st.markLength[0] <= length - st.markOffset[0]) {
        const std::string line(reinterpret_cast<const char *>(story + st.markOffset[0]), st.markLength[0]);
        KELDCOM_CLAN_RECORD(props, F("DESC"), line.c_str());
    }
    if (st.category[0]) KELDCOM_CLAN_RECORD(props, F("MCLS"), st.category);
    return 1;
}

void KELDCOM_CLAN_INIT(ComModule *)
{
    if (sClan.running) return;
    sClan = State{};
    sClan.running = true;
    searchOpen();
}

void KELDCOM_CLAN_KILL(ComModule *)
{
    if (!sClan.running) return;
    while (!sClan.jobs.empty()) release(sClan.jobs.front().get());
    if (sClan.search) NTM_CURS_DISPOSE(&sClan.search);
    PROMPT_KILL(&sClan.prompter);
    sClan = State{};
}

void KELDCOM_CLAN_IDLE(void)
{
    if (!sClan.running || !gKELDCOM_ENG || !gKELDCOM_ENG->base) return;
    if (sClan.jobs.empty() && sClan.search && !sClan.searching &&
        (!sClan.nextSearch || TIMEOUT_IS_EXPIRED(sClan.nextSearch))) {
        sClan.searching = true;
        sClan.nextSearch = 0;
        NTM_CURS_DATA_DISPOSE(sClan.search, 0);
        if (!NTM_CURS_QUERY(sClan.search, nullptr, 0)) sClan.searching = false;
    }
    std::vector<uint64_t> serials;
    for (auto &j : sClan.jobs) serials.push_back(j->serial);
    for (uint64_t s : serials) {
        Job *j = jobBySerial(s);
        if (!j) continue;
        switch (j->state) {
        case kGather: gather(j); break;
        case kUpdate: update(j); break;
        case kDone: release(j); break;
        case kBusy: promptLate(j); break;
        }
        if (sClan.prompter) PROMPT_IDLE(sClan.prompter);
    }
}

std::vector<uint32_t> _KELDCOM_CLAN_JOBS(void)
{
    std::vector<uint32_t> out;
    for (auto &j : sClan.jobs) out.push_back(j->clipId);
    return out;
}
