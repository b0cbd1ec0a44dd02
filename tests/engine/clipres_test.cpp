// Clips resolved into materials, containers, thing keys, related clips and
// copied materials on the content engine's own base in this process: the
// content client's calls read it as the local base, and the requests to
// 'mcom' reach the engine's answers through the bus.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "content/clipres.h"
#include "content/comhooks.h"
#include "content/container.h"
#include "content/dirsetup.h"
#include "content/extid.h"
#include "content/propdata.h"
#include "content/thingprop.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "engine/comclipsrv.h"
#include "engine/engine.h"
#include "tl_world.h"

namespace clipres_test {

namespace clipres_test {

using namespace tlw;

// kMEDI serves twice: as the table of materials and as the field of a component row that holds the
// material's id.
constexpr uint32_t kMEDI = CP_FOURCC("MEDI"), kMCON = CP_FOURCC("MCON"), kTHID = CP_FOURCC("THID"),
                   kPLNK = CP_FOURCC("PLNK");
enum : uint32_t {
    fStatus = CP_FOURCC("MSTA"),
    fTrack = CP_FOURCC("TRCK"),
    fTrim = CP_FOURCC("TRIM"),
    fTo = CP_FOURCC("TO  "),
    fKind = CP_FOURCC("KIND"),
    fFlavour = CP_FOURCC("FLAV"),
    fData = CP_FOURCC("DATA"),
    fText = CP_FOURCC("TEXT"),
    fNumber = CP_FOURCC("NUMB"),
    fThing = CP_FOURCC("ID  "),
    fService = CP_FOURCC("SERV"),
    fProperty = CP_FOURCC("PROP"),
    fIndex = CP_FOURCC("IDXx"),
};

// Events of this process heard by a module of the test.
std::vector<std::pair<uint32_t, uint32_t>> gEvents;   // code, first word
// Records only events of the two clip codes that carry at least one word, and reads that word as
// big-endian, the clip's id in these tests. It returns 0 whether or not it recorded anything.
int32_t EVENT_HOOK(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT && data && size >= 4 &&
        (code == KELDCOM_EVENT_CLIP_EMPTIED || code == KELDCOM_EVENT_CLIP_MATERIALS))
        gEvents.push_back({code, CORE_GET_BE32(static_cast<uint8_t *>(data))});
    return 0;
}

// Runs the engine and its client in one process on one base, so the tests can call the client, let
// drain() carry the messages, and then read the stored records directly.
struct Clips : World {
    // The module table points at this member from SetUp on, so a test can change one handler in
    // place, as the creator test does with propHandle.
    KELDCOM_MODULE properties{.name = "property server"};

    void SetUp() override
    {
        World::SetUp();
        gEvents.clear();
        gTlMessages.clear();
        ASSERT_NO_FATAL_FAILURE(start());
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, TL_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), EVENT_HOOK, 0, 0, 0, 0, 0);
        // The property server's related clips and copied materials.
        const KELDCOM_MODULE *real = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_PROP];
        // Only these two handlers are taken from the real module. The others stay null until a
        // test sets them, so no property is written unless the test provides for it.
        properties = {.name = "property server",
                      .fetchRelated = real->fetchRelated,
                      .attachClipMaterial = real->attachClipMaterial};
        gKELDCOM_MODULES[KELDCOM_MOD_PROP] = &properties;
    }
    // Searches, waiting requests and replaced handlers live in globals, so they are put back here,
    // while the world still stands, or one test's hooks would run in the next.
    void TearDown() override
    {
        KELDCOM_CLIP_RELATED_SRV_KILL();
        _KELDCOM_CLIP_FETCH_RELATED_RESET();
        _KELDCOM_EXTID_RESET();
        gKELDCOM_SBIN_HANDLERS = {};
        gKELD_MATERIAL_HANDLERS = {};
        gKELDCOM_CLIPSRV_OPS.insert = sInsert;
        World::TearDown();
    }
    // Read during static initialisation, before a test body can replace the insert operation, so
    // TearDown has the real one to restore.
    static inline const auto sInsert = gKELDCOM_CLIPSRV_OPS.insert;

    // A material of a status, and a component row of a clip onto it.
    static void material(uint32_t id, uint32_t status) { put(kMEDI, id, {W(fStatus, status), T(kName, "m")}); }
    // Offset, trim and size are derived from the row's id, so each has its own value: row 301 gets
    // 302, 303 and 304. A reader that mixed up two fields would show it.
    static void row(uint32_t id, uint32_t clip, uint32_t mat, uint32_t component, uint32_t track = 0)
    {
        put(kCOME, id, {W(kCLIP, clip), W(kMEDI, mat), W(kComponent, component), W(fTrack, track),
                        W(kOffset, id + 1), W(fTrim, id + 2), W(kSize, id + 3)});
    }
    static std::map<uint32_t, uint32_t> rowsOf(uint32_t clip)   // row id -> material
    {
        std::map<uint32_t, uint32_t> out;
        for (const auto &[id, r] : records(kCOME))
            if (word(kCOME, r, kCLIP) == clip) out[id] = word(kCOME, r, kMEDI);
        return out;
    }
    // The clip of the world: 100 with rows onto materials of statuses 2, 5, 6.
    static void threeRows()
    {
        put(kCLIP, 100, {T(kName, "Evening"), W(kFrom, 5), W(fTo, 9)});
        material(201, KELDCOM_MSTA_READY);
        material(202, KELDCOM_MSTA_MISSING);
        material(203, KELDCOM_MSTA_TRANSCODING);
        row(301, 100, 201, 11, 1);
        row(302, 100, 202, 12, 2);
        row(303, 100, 203, 13, 3);
    }
};

// Copies the word out with memcpy, so the offset needs no alignment. The caller must keep offset +
// 4 within the struct.
uint32_t at(const KELD_MATERIAL_SPEC &s, size_t offset)
{
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t *>(&s) + offset, 4);
    return v;
}

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Component 0 stands for every row but keeps only playable materials, here the ready and the
// transcoding one. All ones lifts the status test, and another value picks a single component,
// whose material must still be playable.
TEST_F(Clips, ResolvedNowOnlyPlayableUnlessAllComponents)
{
    threeRows();
    struct Case {
        const char *what;
        uint32_t component;
        std::vector<uint32_t> materials;
    };
    const Case cases[] = {
        {"every row, playable materials", 0, {201, 203}},
        {"all ones: every status", KELDCOM_COMPONENT_ALL, {201, 202, 203}},
        {"one component", 13, {203}},
        {"a component whose material is missing", 12, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_MATERIAL_SPEC *specs = nullptr;
        // Starts at a wrong value on purpose: with no specs passed in, the call must set the count
        // itself, even to 0 when nothing is found and it returns 0.
        uint16_t count = 99;
        const int32_t ok = KELDCOM_CLIP2MATERIALS(nullptr, 100, &specs, &count, c.component, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(ok, c.materials.empty() ? 0 : 1);
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // this count.
        ASSERT_EQ(count, c.materials.size());
        for (uint16_t i = 0; i < count; i++) {
            const KELD_MATERIAL_SPEC &s = specs[i];
            EXPECT_EQ(s.materialId, c.materials[i]);
            const uint32_t rowId = 100 + s.materialId;   // rows 301.. onto 201..
            EXPECT_EQ(s.component, s.materialId - 190);
            EXPECT_EQ(s.track, s.materialId - 200);
            // The three words lie next to each other in the spec and are read by byte offset. For
            // material 201 they are 302, 303 and 304.
            EXPECT_EQ(at(s, 3780), rowId + 1);   // offset
            EXPECT_EQ(at(s, 3784), rowId + 2);   // trim
            EXPECT_EQ(at(s, 3788), rowId + 3);   // size
        }
        MEM_DISPOSE_PTR(&specs);
    }
}

TEST_F(Clips, ResolvedNowAppendsAndReadsTheClip)
{
    threeRows();
    // One spec is already in the block while count goes in as 0. The call keeps that spec, adds
    // two playable ones and reports 3, so the number already there is not taken from count.
    auto *specs = static_cast<KELD_MATERIAL_SPEC *>(MEM_NEW_PTR(KELD_MATERIAL_SPEC_SIZE, MEM_F_ALLOC));
    ASSERT_NE(specs, nullptr);
    memset(specs, 0, KELD_MATERIAL_SPEC_SIZE);
    specs[0].materialId = 7;
    uint16_t count = 0;
    uint8_t name[64] = {}, number[64] = {}, description[256] = {};
    uint32_t from = 0, to = 0;
    CPD duration{};
    // specs is passed by address because the block has to grow and may move; use only the pointer
    // that comes back.
    EXPECT_EQ(KELDCOM_CLIP2MATERIALS(nullptr, 100, &specs, &count, 0, name, &duration, &from, &to, number,
                                     description),
              1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(specs[0].materialId, 7u);
    EXPECT_EQ(specs[2].materialId, 203u);
    EXPECT_EQ(pstr(name), "Evening");
    EXPECT_EQ(from, 5u);
    EXPECT_EQ(to, 9u);
    MEM_DISPOSE_PTR(&specs);

    // A clip asked for that is not there fails; without outputs only its rows count.
    EXPECT_EQ(KELDCOM_CLIP2MATERIALS(nullptr, 999, nullptr, &count, 0, name, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
              0);
    // With a null specs pointer the rows are only counted. The result is 2, not 3 + 2, so what
    // count held before is not added to.
    EXPECT_EQ(KELDCOM_CLIP2MATERIALS(nullptr, 100, nullptr, &count, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
              1);
    EXPECT_EQ(count, 2);
}

std::vector<KELDCOM_CLIP2MAT_RESULT *> gResults;
int gHeardResults;
// Keeps the pointer and not a copy, so whoever empties gResults has to dispose each result. A null
// result is kept too and counted like the others.
void keepResult(KELDCOM_CLIP2MAT_RESULT *r, uintptr_t)
{
    gHeardResults++;
    gResults.push_back(r);
}

TEST_F(Clips, ResolvedLaterInTwoHalves)
{
    threeRows();
    // A clip that exists but has no rows gives a result with count 0, unlike 999, which gives a
    // null result.
    put(kCLIP, 110, {T(kName, "Empty")});
    gResults.clear();
    gHeardResults = 0;
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 100, nullptr, 0, keepResult, 0), 1);
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 100, nullptr, KELDCOM_COMPONENT_ALL, keepResult, 0), 1);
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 999, nullptr, 0, keepResult, 0), 1);
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 110, nullptr, 0, keepResult, 0), 1);
    // No hook may run inside the call that starts the job; the answers come only while the queue
    // is drained.
    EXPECT_EQ(gHeardResults, 0);
    drain();
    EXPECT_EQ(_KELDCOM_CLIP2MAT_JOB_COUNT(), 0u);
    ASSERT_EQ(gHeardResults, 4);
    // The order of the four answers is left open, so the counts are gathered in a multiset: 0 for
    // clip 110, 2 for the playable rows and 3 for every status.
    std::multiset<uint32_t> counts;
    int missing = 0;
    for (KELDCOM_CLIP2MAT_RESULT *r : gResults) {
        if (!r) {
            missing++;
            continue;
        }
        counts.insert(r->count);
        if (r->clipId == 100) {
            EXPECT_EQ(pstr(r->name), "Evening");
            EXPECT_EQ(r->to, 9u);
            for (uint32_t i = 0; i < r->count; i++) EXPECT_EQ(r->specs[i].component, r->specs[i].materialId - 190);
        }
        // Disposing also sets the caller's pointer to null.
        KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
        EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(counts, (std::multiset<uint32_t>{0, 2, 3}));
}

// Cursors that go under a resolution (a closed connection) still end it once.
TEST_F(Clips, ResolutionWhoseCursorsGoEndsOnce)
{
    threeRows();
    gResults.clear();
    gHeardResults = 0;
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 100, nullptr, 0, keepResult, 0), 1);
    ASSERT_EQ(KELDCOM_CLIP2MATERIALS_ASYNC(nullptr, 100, nullptr, 0, keepResult, 0), 1);
    // The first job's rows in: its material reads are open. A read ends in
    // the step that hands on its last rows, so the reads go a step at a time.
    NTM_BASE *base = gKELDCOM_ENG->base;
    // Takes one step at a time until a cursor on the material table is open. The loop also ends if
    // the cursors are gone or a result has been heard, and the limit of 1000 keeps a stuck job
    // from hanging the test.
    for (int i = 0; i < 1000 && gCURSORS && !gHeardResults; i++) {
        bool reading = false;
        for (NTM_CURS *c = gCURSORS; c; c = c->next) reading |= c->desc.d.tableId == kMEDI;
        if (reading) break;
        // A waiting read job is executed first; without one, the idle pass lets the cursors'
        // owners move on and queue the next reads.
        if (base->readJobs)
            _NTM_JOB_EXECUTE(base->readJobs);
        else
            _NTM_JOB_IDLE_ALL(base);
    }
    // The cursors are gathered before the first is disposed, because disposing changes the list
    // that the loop walks. Only those with hooks are taken, since somebody is waiting on them.
    std::vector<NTM_CURS *> going;
    for (NTM_CURS *c = gCURSORS; c; c = c->next)
        if (c->hookCount) going.push_back(c);
    ASSERT_FALSE(going.empty());
    // Disposing one cursor may end its job, which can dispose others in this list, so each is
    // looked up again before it is touched.
    for (NTM_CURS *c : going)
        if (_NTM_CURS_EXISTS(c)) NTM_CURS_DISPOSE(&c);
    drain();
    // Two jobs, two calls: fewer would mean a caller left waiting, more would mean a job that
    // ended once for each lost cursor.
    EXPECT_EQ(gHeardResults, 2);
    EXPECT_EQ(_KELDCOM_CLIP2MAT_JOB_COUNT(), 0u);
    for (KELDCOM_CLIP2MAT_RESULT *r : gResults) KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
}

/* ---- containers ---- */

// A container record: a folder keeps its object address in its set-up.
void container(uint32_t id, const char *name, uint16_t kind, uint32_t flavour, const std::string &url = "")
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMCON, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    uint8_t n[64] = {uint8_t(strlen(name))};
    memcpy(n + 1, name, n[0]);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, n, n[0] + 1u, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fKind, 0, &kind, 2, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlavour, 0, flavour);
    std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
    memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url.data(), url.size());
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, fData, 0, setup.data(), uint32_t(setup.size()), 0);
    EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
}
std::vector<std::pair<int32_t, KELDCOM_CONTAINER_INFO>> gResolved;

TEST_F(Clips, ContainersFoundAndResolved)
{
    const std::string folder = TEST_TEMP_DIR("mcon");
    CP_FSSPEC spec{};
    ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
    char url[OBJURL_SIZE] = {};
    ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
    // Containers 20 and 22 share the name "Media" and differ in flavour, so only the flavour can
    // tell them apart.
    container(20, "Media", KELDCOM_CONTAINER_KIND_FOLDER, CP_FOURCC("MooV"), url);
    container(21, "Tape", 5, CP_FOURCC("MooV"));
    container(22, "Media", 5, CP_FOURCC("AIFF"));
    uint8_t tape[32] = {4, 'T', '-', '1', '7'};
    uint8_t key[256] = {};
    memcpy(key, tape, 5);
    // The tape number is not in the container's own record. It is a property row whose index text
    // is "T-17" and which points to container 21.
    put(kPLNK, 40, {W(fProperty, CP_FOURCC("TNUM")), T(fIndex, "T-17"), W(kFrom, 21)});

    uint8_t media[64] = {5, 'M', 'e', 'd', 'i', 'a'};
    // Flavour 0 accepts any flavour and finds 20 here. A flavour that neither "Media" container
    // has finds 0 even though the name fits.
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NAME(0, media, 0), 20u);
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NAME(0, media, CP_FOURCC("AIFF")), 22u);
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NAME(0, media, CP_FOURCC("WAVE")), 0u);
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NUMBER(1, tape), 21u);
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NUMBER(0, tape), 0u);
    // Byte 0 is the length, so byte 4 is the last character: "T-17" becomes "T-18", and a match on
    // the first three characters must not be enough.
    tape[4] = '8';
    EXPECT_EQ(KELDCOM_FIND_CONTAINER_BY_NUMBER(1, tape), 0u);

    KELDCOM_CONTAINER_INFO info;
    ASSERT_EQ(KELDCOM_RESOLVE_CONTAINER(0, 20, &info), 1);
    EXPECT_EQ(info.id, 20u);
    EXPECT_EQ(info.kind, KELDCOM_CONTAINER_KIND_FOLDER);
    EXPECT_EQ(info.flavor, CP_FOURCC("MooV"));
    EXPECT_EQ(std::string(info.url), std::string(url));
    EXPECT_NE(info.path[0], 0);
    std::string folderPath;
    ASSERT_EQ(FT_SPEC_TO_PATH(&info.folder, folderPath), 0);
    EXPECT_EQ(folderPath, folder);
    // Kept now because info is filled again by the next calls, while the material spec below is
    // checked against this folder.
    const std::string folderText = pstr(info.path);
    // A container that is no folder still resolves and returns 1, only with an empty address and
    // path. That is different from 29, which does not exist and returns 0.
    ASSERT_EQ(KELDCOM_RESOLVE_CONTAINER(0, 21, &info), 1);
    EXPECT_EQ(info.url[0], 0);
    EXPECT_EQ(info.path[0], 0);
    EXPECT_EQ(KELDCOM_RESOLVE_CONTAINER(0, 29, &info), 0);

    gResolved.clear();
    // The info is copied inside the hook because it is checked after the hook has returned. A null
    // info is stored as an empty record.
    const auto hook = [](int32_t found, const KELDCOM_CONTAINER_INFO *i, uintptr_t) {
        gResolved.push_back({found, i ? *i : KELDCOM_CONTAINER_INFO{}});
    };
    ASSERT_EQ(KELDCOM_RESOLVE_CONTAINER_ASYNC(20, hook, 0), 1);
    ASSERT_EQ(KELDCOM_RESOLVE_CONTAINER_ASYNC(29, hook, 0), 1);
    drain();
    EXPECT_EQ(_KELDCOM_CONTAINER_JOB_COUNT(), 0u);
    ASSERT_EQ(gResolved.size(), 2u);
    for (const auto &[found, i] : gResolved) {
        if (found) EXPECT_EQ(std::string(i.url), std::string(url));
        else EXPECT_EQ(i.id, 0u);
    }
    // One search finds its container and the other does not, in whichever order they end, so the
    // two found values add up to 1.
    EXPECT_EQ(gResolved[0].first + gResolved[1].first, 1);

    // A material spec in the folder now plays from its path and address.
    gKELD_MATERIAL_HANDLERS.resolveContainer = KELDCOM_MATERIAL_CONTAINER;
    KELD_MATERIAL_SPEC m{};
    m.containerId = 20;
    m.fileName[0] = 5;
    memcpy(m.fileName + 1, "a.mov", 5);
    MPR_CLIPSPEC clip{};
    ASSERT_EQ(KELD_MATERIAL_TO_MPRSPEC(&m, &clip), 1);
    EXPECT_TRUE(clip.flags & MPR_CLIP_F_PATH);
    // The path stays that of the folder. The file name goes into the address, as the suffix
    // "[f=a.mov]".
    EXPECT_EQ(pstr(clip.path), folderText);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(clip.url)), std::string(url) + "[f=a.mov]");
}

/* ---- thing keys ---- */

std::vector<std::pair<uint32_t, uint32_t>> gChanged;

TEST_F(Clips, ThingKeysInsertModifyAndDelete)
{
    gChanged.clear();
    gKELDCOM_SBIN_HANDLERS.thingChanged = [](uint32_t type, uint32_t id) { gChanged.push_back({type, id}); };
    const uint32_t clip = CP_FOURCC("clip"), service = 0x80000005;
    // Reads the stored table again at each call, filtered by service, so the checks see what was
    // written and not what the calls returned.
    const auto keys = [&] {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const auto &[id, r] : records(kTHID))
            if (word(kTHID, r, fService) == service) out.push_back({text(kTHID, r, fText), word(kTHID, r, fNumber)});
        return out;
    };
    using Keys = std::vector<std::pair<std::string, uint32_t>>;

    // Unregistering a key never registered changes nothing and tells nobody.
    EXPECT_NE(KELDCOM_EXTID_UNREGISTER(clip, 100, service), nullptr);
    drain();
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(gChanged.empty());

    const uint8_t key[] = {5, 'K', '-', '0', '0', '1'};
    ASSERT_NE(KELDCOM_EXTID_REGISTER(clip, 100, service, key, 0, 1), nullptr);
    drain();
    EXPECT_EQ(keys(), (Keys{{"K-001", 0}}));
    // The same thing and service lead to the same row, which is overwritten as a whole: the null
    // key clears "K-001" while the number becomes 4711.
    ASSERT_NE(KELDCOM_EXTID_REGISTER(clip, 100, service, nullptr, 4711, 0), nullptr);
    drain();
    EXPECT_EQ(keys(), (Keys{{"", 4711}}));
    // Another service's key of the same thing is its own row.
    ASSERT_NE(KELDCOM_EXTID_REGISTER(clip, 100, 9, key, 0, 0), nullptr);
    drain();
    EXPECT_EQ(keys(), (Keys{{"", 4711}}));
    ASSERT_NE(KELDCOM_EXTID_UNREGISTER(clip, 100, service), nullptr);
    drain();
    EXPECT_TRUE(keys().empty());
    // The row of service 9 is the one left, so unregistering goes by service as well as by thing.
    EXPECT_EQ(records(kTHID).size(), 1u);
    // Four changes were told: the insert, the modification, the other service's insert and the
    // delete. The first unregister is not among them.
    EXPECT_EQ(gChanged.size(), 4u);
    for (const auto &[type, id] : gChanged) EXPECT_EQ(std::make_pair(type, id), std::make_pair(clip, 100u));
    EXPECT_EQ(_KELDCOM_EXTID_COUNT(), 0u);
}

/* ---- related clips ---- */

struct RelatedAnswer {
    uint32_t found, clip;
    std::set<uint32_t> ids;
};
std::vector<RelatedAnswer> gRelated;
// Takes over the id list as well as the answer, so it must dispose the list after copying it.
void related(uint32_t, uint32_t found, uint32_t clip, uint32_t *ids, uint32_t count, uintptr_t)
{
    gRelated.push_back({found, clip, ids ? std::set<uint32_t>(ids, ids + count) : std::set<uint32_t>{}});
    MEM_DISPOSE_PTR(&ids);
}

TEST_F(Clips, RelatedClipsShareAMaterialAndNeverTheClipItself)
{
    // 100 plays 201 (component 1) twice and 202 (component 2); 101 shares
    // 201, 102 shares 202, 103 shares nothing.
    row(301, 100, 201, 1);
    row(302, 100, 202, 2);
    row(303, 100, 201, 1);
    row(304, 101, 201, 1);
    row(305, 102, 202, 5);
    // Material 299 is on no other clip, so clip 103 must come back alone.
    row(306, 103, 299, 1);
    row(307, 104, 0, 1);   // a row without material
    gRelated.clear();
    const uint32_t two = 2;
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(100, nullptr, 0, related, 0), 0u);
    // The component list limits the rows of the clip asked about, not those of the clips found:
    // component 2 of clip 100 plays 202, and clip 102 is found though it plays 202 as component 5.
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(100, &two, 1, related, 0), 0u);
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(103, nullptr, 0, related, 0), 0u);
    ASSERT_NE(KELDCOM_CLIP_FETCH_RELATED(104, nullptr, 0, related, 0), 0u);
    drain();
    // Both ends must have let go of the search: the server's list of running searches and the
    // client's list of waiting requests.
    EXPECT_EQ(_KELDCOM_CLIP_RELATED_SRV_COUNT(), 0u);
    EXPECT_EQ(_KELDCOM_CLIP_FETCH_RELATED_JOBS(), 0u);
    ASSERT_EQ(gRelated.size(), 4u);
    // Answers come as each search ends: by clip and size.
    std::map<uint32_t, std::vector<RelatedAnswer>> byClip;
    for (const RelatedAnswer &a : gRelated) byClip[a.clip].push_back(a);
    ASSERT_EQ(byClip[100].size(), 2u);
    // Two answers carry clip 100 and may come in either order. The larger one, from the unfiltered
    // request, is moved to the front.
    if (byClip[100][0].ids.size() < byClip[100][1].ids.size()) std::swap(byClip[100][0], byClip[100][1]);
    // This is a flag and not a count: it is 1 although two clips were found.
    EXPECT_EQ(byClip[100][0].found, 1u);
    EXPECT_EQ(byClip[100][0].ids, (std::set<uint32_t>{101, 102}));
    EXPECT_EQ(byClip[100][1].ids, (std::set<uint32_t>{102}));
    for (uint32_t alone : {103u, 104u}) {
        ASSERT_EQ(byClip[alone].size(), 1u) << alone;
        EXPECT_EQ(byClip[alone][0].found, 0u) << alone;
        EXPECT_TRUE(byClip[alone][0].ids.empty()) << alone;
    }
}

TEST_F(Clips, RelatedAnswerBytes)
{
    row(301, 100, 201, 1);
    row(302, 0x80000101, 201, 1);
    // The outcomes are held by reference and filled in by drain(), so they may be read only after
    // it.
    ComOutcome &found = send(84, COM_BE32S({100, 0x80000007, 0, 0}));
    ComOutcome &none = send(84, COM_BE32S({0x80000103, 9, 0, 0}));
    ComOutcome &counted = send(84, COM_BE32S({100, 1, 0, 3, 1}));   // says 3, holds 1
    drain();
    EXPECT_EQ(found.code, 85u);
    // The first two words of the request come back unchanged. The fourth word counts the ids that
    // follow, here the one clip 0x80000101, and the clip asked about is left out.
    EXPECT_EQ(found.data, COM_BE32S({100, 0x80000007, 0x01000000, 1, 0x80000101}));
    EXPECT_EQ(none.data, COM_BE32S({0x80000103, 9, 1, 0}));
    // A request whose count runs past its data is not taken and gets no answer, so the ids that
    // are missing are never read.
    EXPECT_EQ(counted.taken, 0);
    EXPECT_EQ(counted.answers, 0);
}

/* ---- copied materials ---- */

TEST_F(Clips, CopyReplaceAddAndEmpty)
{
    const auto setUp = [] {
        put(kCLIP, 100, {T(kName, "Source"), F(kDuration, 250), W(kFrom, 3), W(kFlag, 0)});
        put(kCLIP, 110, {T(kName, "Target"), F(kDuration, 10), W(kFlag, KELDCOM_CLIP_F_NEW | 1)});
        row(301, 100, 201, 1);
        row(302, 100, 202, 2);
        row(311, 110, 209, 1);
    };
    setUp();
    // Add: the target keeps its row and gains copies with new ids.
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(100, 110, 0, 0x800000C1);
    auto rows = rowsOf(110);
    // One own row and two copies make 3. The copies have ids of their own, because 301 and 302
    // still belong to the source.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.count(311), 1u);
    EXPECT_EQ(rows.count(301) + rows.count(302), 0u);
    EXPECT_EQ(rowsOf(100).size(), 2u);
    Bytes target = records(kCLIP)[110];
    // The copy also carries duration and start over from the source, 250 and 3. The new mark goes
    // once the target has materials, but flag 1 stays.
    EXPECT_EQ(frames(kCLIP, target, kDuration), 250u);
    EXPECT_EQ(word(kCLIP, target, kFrom), 3u);
    EXPECT_EQ(word(kCLIP, target, kFlag), 1u);
    // Replace: only copies of the source's rows.
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(100, 110, 1, 0x800000C1);
    // Five rows would mean that nothing was removed. Row 311 and the copies from the step before
    // are gone, and two fresh copies remain.
    rows = rowsOf(110);
    std::multiset<uint32_t> mats;
    for (const auto &[id, m] : rows) mats.insert(m);
    EXPECT_EQ(mats, (std::multiset<uint32_t>{201, 202}));
    // Replace with no source: emptied and marked new.
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(0, 110, 1, 0x800000C1);
    EXPECT_TRUE(rowsOf(110).empty());
    EXPECT_EQ(word(kCLIP, records(kCLIP)[110], kFlag), KELDCOM_CLIP_F_NEW | 1);
    // An emptied clip has an event code of its own, but the message is 113 in all three cases.
    EXPECT_EQ(gEvents, (std::vector<std::pair<uint32_t, uint32_t>>{
                           {KELDCOM_EVENT_CLIP_MATERIALS, 110}, {KELDCOM_EVENT_CLIP_MATERIALS, 110},
                           {KELDCOM_EVENT_CLIP_EMPTIED, 110}}));
    EXPECT_EQ(gTlMessages, (std::vector<std::pair<uint32_t, std::string>>{
                               {113, "Target"}, {113, "Target"}, {113, "Target"}}));
}

TEST_F(Clips, CopyFailuresLeaveTheTargetAndSay114)
{
    put(kCLIP, 100, {T(kName, "Source")});
    put(kCLIP, 110, {T(kName, "Target")});
    row(301, 100, 201, 1);
    row(311, 110, 209, 1);
    // Makes each insertion of copies fail. Row 311 must survive even though replace was asked for,
    // so the old rows may not be lost when their replacements cannot be stored.
    gKELDCOM_CLIPSRV_OPS.insert = [](NTM_CURS *) { return 0; };
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(100, 110, 1, 5);
    EXPECT_EQ(rowsOf(110), (std::map<uint32_t, uint32_t>{{311, 209}}));
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(999, 110, 1, 5);
    // With no destination record there is no clip name to put in front of the message.
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(100, 998, 0, 5);
    // A last argument of 0 suppresses the message, so four failures leave only three entries.
    KELDCOM_CLIP_ATTACH_CLIP_MATERIAL_SRV(100, 998, 0, 0);   // nobody to tell
    EXPECT_EQ(rowsOf(110), (std::map<uint32_t, uint32_t>{{311, 209}}));
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(gTlMessages, (std::vector<std::pair<uint32_t, std::string>>{
                               {114, "Target: Failed to insert cloned records"},
                               {114, "Target: Source clip not found"},
                               {114, "Destination clip not found"}}));
}

/* ---- creators ---- */

std::vector<Bytes> gPropWrites;

TEST_F(Clips, CreatorWrittenOnlyWhenTheSetUpAsks)
{
    gPropWrites.clear();
    // The bytes are copied before the message is released, because the data must not be used after
    // that.
    properties.propHandle = [](KELDACM_IMC_MSG *m, uint32_t, void *data, uint32_t size, uint32_t) {
        const auto *p = static_cast<const uint8_t *>(data);
        gPropWrites.push_back(Bytes(p, p + size));
        KELDACM_IMC_RELEASE(m);
        return int32_t(1);
    };
    // The length byte and the text are filled in first and the record is swixelled last, as the
    // server-side call expects it.
    const auto record = [](uint32_t type, const char *name) {
        KELDCOM_NAME_RECORD r{};
        r.first = type;
        r.second = 100;
        r.name[0] = uint8_t(strlen(name));
        memcpy(r.name + 1, name, r.name[0]);
        KELDCOM_NAME_RECORD_SWIXEL(&r);
        return r;
    };
    const KELDCOM_NAME_RECORD named = record(CP_FOURCC("clip"), "Editor One");
    KELDCOM_CLIP_SET_CREATOR_SRV(reinterpret_cast<const uint8_t *>(&named));
    // The same record is written further down once clipCreator is set, so only the set-up can be
    // what holds it back here.
    EXPECT_TRUE(gPropWrites.empty()) << "the set-up leaves creators alone";

    gKELDCOM_ENG->setup.clipCreator = 1;
    // One record has the wrong type and the other an empty name. With the set-up now asking for
    // creators, either condition alone must still stop the write.
    for (const KELDCOM_NAME_RECORD &r : {record(CP_FOURCC("mark"), "Editor One"), record(CP_FOURCC("clip"), "")})
        KELDCOM_CLIP_SET_CREATOR_SRV(reinterpret_cast<const uint8_t *>(&r));
    EXPECT_TRUE(gPropWrites.empty()) << "only a clip, only a name";
    KELDCOM_CLIP_SET_CREATOR_SRV(reinterpret_cast<const uint8_t *>(&named));
    ASSERT_EQ(gPropWrites.size(), 1u);
    const Bytes &sent = gPropWrites[0];
    // The request head is followed by the name with its length byte: 1 + 10 characters of "Editor
    // One" = 11.
    ASSERT_EQ(sent.size(), KELD_COM_PROP_REQUEST_SIZE + 11);
    KELD_COM_PROP_REQUEST head;
    memcpy(&head, sent.data(), sizeof head);
    EXPECT_EQ(head.info.thing, 100u);
    EXPECT_EQ(head.info.thingType, CP_FOURCC("clip"));
    EXPECT_EQ(head.info.property, CP_FOURCC("CREA"));
    EXPECT_EQ(head.info.kind, CP_FOURCC("STRG"));
    // The literal is split because a hex escape takes in every hex digit after it, and the E and d
    // of "Editor" would become part of \x0A.
    EXPECT_EQ(std::string(sent.begin() + KELD_COM_PROP_REQUEST_SIZE, sent.end()), "\x0A" "Editor One");
    // The engine's set-up is reached through a global, so the switch is put back for whatever runs
    // next.
    gKELDCOM_ENG->setup.clipCreator = 0;
    _KELD_COM_PROP_RESET();
}

}  // namespace clipres_test

}  // namespace clipres_test
