// Adding materials, references and clip names on the engine's own base in
// this process: requests to 'mcom' through the bus, the base's turns run by
// hand, the answers and the tables read back.
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/swixel.h"
#include "core/objurl.h"
#include "core/strings.h"
#include "engine/comaddmat.h"
#include "engine/comcjob.h"
#include "engine/engine.h"
#include "tl_world.h"

namespace comaddmat_test {

using namespace tlw;

// A tag can name both a table and a field: 'MEDI' is the materials table and also the master field
// in it, and 'MATD' is the files table and also the field by which a 'MATL' record points to its
// file.
constexpr uint32_t kAmMEDI = CP_FOURCC("MEDI"), kAmMATD = CP_FOURCC("MATD"), kAmMATL = CP_FOURCC("MATL");
enum : uint32_t {
    fAmFile = CP_FOURCC("FNAM"),
    fAmContainer = CP_FOURCC("MCON"),
    fAmMaster = CP_FOURCC("MEDI"),
    fAmStatus = CP_FOURCC("MSTA"),
    fAmTo = CP_FOURCC("TO  "),
    fAmLinked = CP_FOURCC("MATD"),
    fAmThing = CP_FOURCC("LOCA"),
};

// The fields not named here stay zero, materialId among them, so an id found in an answer was put
// there by the engine. The fixed duration of 250 frames is what the transcoding check measures
// again.
KELD_MATERIAL_SPEC AM_SPEC(uint32_t container, const std::string &file, const std::string &name = "",
                           uint32_t component = 1, uint32_t status = 2)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = KELD_MATERIAL_KIND_FILE;
    s.containerId = container;
    STR_SET_TEXT(s.fileName, file, 63);
    STR_SET_TEXT(s.name, name, 63);
    s.component = component;
    s.status = status;
    CPD_MAKE_FROM_FRAMES(&s.duration, 250);
    return s;
}

// Each test starts the engine, sends packed requests with add() or send(), lets drain() finish the
// base's work, and then compares the answer with what the tables hold.
struct Adding : World {
    void SetUp() override
    {
        World::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        gKELDCOM_MODULES[KELDCOM_MOD_ADD] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_ADD];
        // Static because the module table keeps a pointer to it after SetUp returns. Its one
        // callback drops the material jobs, so none queued by a test is carried into the next.
        static const KELDCOM_MODULE jobsStop = {"material jobs", nullptr, [](ComModule *) { KELDCOM_CJOB_KILL(); },
                                                nullptr};
        gKELDCOM_MODULES[KELDCOM_MOD_CJOB] = &jobsStop;
    }
    // The answer's specifications when bit 31 asked for them.
    std::vector<KELD_MATERIAL_SPEC> add(uint32_t clip, uint32_t flags, std::vector<KELD_MATERIAL_SPEC> specs,
                                        uint32_t *clipOut = nullptr)
    {
        // The request is the clip id at 0, the flags at 4 and a 16-bit count at 8, all big-endian,
        // with the specifications packed one after another behind the header.
        Bytes b(KELDCOM_IMC_ADD_MATERIAL_HEADER + specs.size() * KELD_MATERIAL_SPEC_SIZE, 0);
        CORE_PUT_BE32(b.data(), clip);
        CORE_PUT_BE32(b.data() + 4, flags);
        CORE_PUT_BE16(b.data() + 8, uint16_t(specs.size()));
        for (size_t i = 0; i < specs.size(); i++) {
            // The swap is done in place, before the copy. It touches only this function's own
            // vector, as specs is passed by value.
            _KELD_SWXL_MATERIAL(&specs[i]);
            memcpy(b.data() + KELDCOM_IMC_ADD_MATERIAL_HEADER + i * KELD_MATERIAL_SPEC_SIZE, &specs[i],
                   KELD_MATERIAL_SPEC_SIZE);
        }
        ComOutcome &o = send(KELDCOM_IMC_ADD_MATERIAL, b);
        drain();
        EXPECT_EQ(o.answers, 1);
        EXPECT_EQ(o.code, KELDCOM_IMC_ADD_MATERIAL);
        std::vector<KELD_MATERIAL_SPEC> out;
        // A reply is expected with or without the answer bit, but only with the bit must it have
        // the request's layout and length. In any other case the result is empty and clipOut is
        // left as it was, so callers check the size first.
        if (!(flags & KELDCOM_ADDMAT_F_ANSWER) || o.data.size() != b.size()) return out;
        if (clipOut) *clipOut = CORE_GET_BE32(o.data.data());
        out.resize(specs.size());
        for (size_t i = 0; i < specs.size(); i++) {
            memcpy(&out[i], o.data.data() + KELDCOM_IMC_ADD_MATERIAL_HEADER + i * KELD_MATERIAL_SPEC_SIZE,
                   KELD_MATERIAL_SPEC_SIZE);
            // The same call that put a record into wire order brings it back to host order.
            _KELD_SWXL_MATERIAL(&out[i]);
        }
        return out;
    }
};

TEST_F(Adding, MaterialsAreFoundByContainerAndFileNameInAnyCaseOrMade)
{
    // Material 10 is its own master and has a name of its own, so a request that finds it can be
    // told from one that makes or renames a record.
    put(kAmMEDI, 10, {W(fAmContainer, 60), T(fAmFile, "old.wav"), T(kName, "Kept"), W(fAmMaster, 10)});
    const auto out = add(0, KELDCOM_ADDMAT_F_ANSWER,
                         {AM_SPEC(60, "Clip.MOV", "First"), AM_SPEC(60, "clip.mov", "Second"),
                          AM_SPEC(60, "OLD.WAV", "New"), AM_SPEC(61, "old.wav"),
                          AM_SPEC(60, "cut.mov", "", 1, KELDCOM_MSTA_TRANSCODING)});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].materialId, out[1].materialId);
    EXPECT_EQ(out[2].materialId, 10u);
    // A found material answers with its stored name; the "New" of the request is dropped.
    EXPECT_EQ(STR_TEXT(out[2].name), "Kept");
    const auto materials = records(kAmMEDI);
    // Five specifications leave four records: the old 10, one for both spellings of clip.mov, one
    // for old.wav in container 61, and cut.mov.
    ASSERT_EQ(materials.size(), 4u);
    const Bytes &made = materials.at(out[0].materialId);
    EXPECT_EQ(text(kAmMEDI, made, kName), "First");
    // A new material is its own master.
    EXPECT_EQ(word(kAmMEDI, made, fAmMaster), out[0].materialId);
    // No name: the file name; another container: another record.
    EXPECT_EQ(text(kAmMEDI, materials.at(out[3].materialId), kName), "old.wav");
    EXPECT_NE(out[3].materialId, 10u);
    // Transcoding: due now, finished a duration later.
    const Bytes &cut = materials.at(out[4].materialId);
    CPT from{}, to{};
    // The times are copied out of the raw record bytes, since a field's offset need not be aligned
    // for a CPT.
    memcpy(&from, cut.data() + field(kAmMEDI, kFrom)->offset, sizeof from);
    memcpy(&to, cut.data() + field(kAmMEDI, fAmTo)->offset, sizeof to);
    CPD between{};
    CPT_COMPARE(&to, &from, &between);
    EXPECT_EQ(CPD_TO_FRAMES(&between), 250u);
    // Clip id 0 made no components.
    EXPECT_TRUE(records(kCOME).empty());
}

TEST_F(Adding, ComponentsJobsAndNewClips)
{
    // The last three numbers are the record and job counts expected after one request with three
    // specifications.
    struct Case {
        const char *what;
        uint32_t clip, flags;
        size_t components, jobs, clips;
    };
    // Components count specifications, jobs and clips count distinct materials: a.mov as
    // components 1 and 3 and b.mov as 2 give three components, but two jobs and two clips. New
    // clips need the answer bit as well; without it the jobs are still made.
    const Case cases[] = {
        {"components", 30, 0, 3, 0, 0},
        {"no components", 30, KELDCOM_ADDMAT_F_NO_COMPONENTS, 0, 0, 0},
        {"jobs", 30, KELDCOM_ADDMAT_F_JOBS | KELDCOM_ADDMAT_F_NO_COMPONENTS, 0, 2, 0},
        {"clips without the answer bit", 0, KELDCOM_ADDMAT_F_JOBS | KELDCOM_ADDMAT_F_NEW_CLIPS, 0, 2, 0},
        {"new clips", 0, KELDCOM_ADDMAT_F_JOBS | KELDCOM_ADDMAT_F_NEW_CLIPS | KELDCOM_ADDMAT_F_ANSWER, 0, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Jobs and records of the case before have to go first, or they would be counted again in
        // this one.
        KELDCOM_CJOB_KILL();
        for (uint32_t t : {kAmMEDI, kCOME, kCLIP})
            for (const auto &[id, r] : records(t)) KELDCOM_DB_DELETE_IDS(t, &id, 1);
        // Two distinct materials; the third repeats the first in another case
        // for another component.
        add(c.clip, c.flags, {AM_SPEC(60, "a.mov", "A", 1), AM_SPEC(60, "b.mov", "B", 2), AM_SPEC(60, "A.MOV", "A", 3)});
        EXPECT_EQ(records(kAmMEDI).size(), 2u);
        EXPECT_EQ(records(kCOME).size(), c.components);
        EXPECT_EQ(KELDCOM_CJOB_COUNT(), c.jobs);
        const auto clips = records(kCLIP);
        EXPECT_EQ(clips.size(), c.clips);
        for (const auto &[id, r] : clips) EXPECT_EQ(word(kCLIP, r, kFlag), KELDCOM_ADDMAT_CLIP_FLAGS);
    }
    // Components are not doubled by a second request.
    add(30, 0, {AM_SPEC(60, "a.mov", "A", 1)});
    add(30, 0, {AM_SPEC(60, "a.mov", "A", 1)});
    // The last case left the materials but no components, so the first request makes the one
    // counted here and the second finds it.
    EXPECT_EQ(records(kCOME).size(), 1u);
}

TEST_F(Adding, ClipNamesTakeTheLowestFreeNumber)
{
    // A name of the full 63 characters has no room for a suffix: it is cut to 59 so that "#001"
    // brings it back to 63.
    const std::string longName(63, 'x');
    const struct {
        std::string name;
        std::vector<std::string> taken;
        std::string free;
    } cases[] = {
        {"News", {}, "News"},
        {"News", {"Newsroom"}, "News"},
        {"News", {"news"}, "News#001"},
        {"News", {"News", "News#001"}, "News#002"},
        {"Take#007", {"Take#007", "Take#002"}, "Take#001"},
        {"News", {"News", "NEWS#001"}, "News#002"},
        {"#12", {"#12"}, "#12#001"},
        {longName, {longName}, std::string(59, 'x') + "#001"},
    };
    // Whole names are compared without regard to case, so "Newsroom" does not block "News" but
    // "news" does. An existing suffix is taken off before counting: "Take#007" with 007 and 002
    // taken becomes 001, not 008. "#12" is not read as a suffix and is kept whole.
    for (const auto &c : cases) EXPECT_EQ(KELDCOM_CLIP_NAME_FREE(c.name, c.taken), c.free) << c.name;
    // Through the request: the record comes back with the free name and its
    // second word unchanged.
    put(kCLIP, 30, {T(kName, "Interview")});
    put(kCLIP, 31, {T(kName, "interview#001")});
    KELDCOM_NAME_RECORD r{};
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&r.second), 77);
    STR_SET_TEXT(r.name, "Interview", 63);
    ComOutcome &o = send(KELDCOM_IMC_CLIP_NAME, Bytes(reinterpret_cast<uint8_t *>(&r), reinterpret_cast<uint8_t *>(&r + 1)));
    drain();
    ASSERT_EQ(o.data.size(), sizeof r);
    EXPECT_EQ(o.code, KELDCOM_IMC_CLIP_NAME);
    // Both "Interview" and "interview#001" are in the table, which leaves 002 as the lowest free
    // number.
    EXPECT_EQ(STR_TEXT(o.data.data() + offsetof(KELDCOM_NAME_RECORD, name)), "Interview#002");
    EXPECT_EQ(CORE_GET_BE32(o.data.data() + offsetof(KELDCOM_NAME_RECORD, second)), 77u);
}

TEST_F(Adding, AReferenceOutsideItsFolderIsRefused)
{
    const std::string root = TEST_TEMP_DIR("amroot"), elsewhere = TEST_TEMP_DIR("amelse");
    // The root is a process-wide setting, and the object URLs below are made while it is in force.
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT((root + "/").c_str());
    const auto reference = [&](const std::string &path, uint32_t thing) {
        // The temporary stream closes at the end of the statement, so the file exists before its
        // specification is made.
        std::ofstream(path) << "x";
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 1), 0);
        KELDCOM_NAME_RECORD r{};
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, r.address, 0));
        CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&r.first), thing);
        CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&r.second), kCLIP);
        memcpy(r.name, spec.name, sizeof r.name);
        ComOutcome &o = send(KELDCOM_IMC_ADD_REFERENCE, Bytes(reinterpret_cast<uint8_t *>(&r), reinterpret_cast<uint8_t *>(&r + 1)));
        drain();
        // A refused reference is answered too; only the tables show the difference.
        EXPECT_EQ(o.answers, 1);
    };
    reference(root + "/a.wav", 30);
    reference(root + "/a.wav", 30);   // the same link again
    reference(root + "/a.wav", 31);
    // This path begins with the root's text but climbs out of it into the sibling folder, so
    // comparing prefixes alone would accept it.
    reference(root + "/../" + elsewhere.substr(elsewhere.rfind('/') + 1) + "/b.wav", 30);
    reference(elsewhere + "/b.wav", 32);
    // Put back before the first ASSERT, because a failing one leaves the test at once and the root
    // would stay set for later tests.
    CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(nullptr);
    const auto files = records(kAmMATD);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(text(kAmMATD, files.begin()->second, fAmFile), "a.wav");
    std::set<uint32_t> things;
    for (const auto &[id, r] : records(kAmMATL)) {
        EXPECT_EQ(word(kAmMATL, r, fAmLinked), files.begin()->first);
        things.insert(word(kAmMATL, r, fAmThing));
    }
    EXPECT_EQ(things, (std::set<uint32_t>{30, 31}));
    // The set above hides duplicates, so the count is what proves that the repeated link for thing
    // 30 was not stored twice.
    EXPECT_EQ(records(kAmMATL).size(), 2u);
}

}  // namespace comaddmat_test
