// The 'mcom' hook in one process: which requests it takes, when each is
// answered, what it refuses, the event it hands on, and the byte order of
// what a peer of the other order wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/swixel.h"
#include "com_fixture.h"
#include "comm/address.h"
#include "core/types.h"
#include "db/trans.h"
#include "engine/comdb.h"

namespace {

const uint32_t kClip = CP_FOURCC("clip"), kMark = CP_FOURCC("mark");

std::vector<std::string> gCalls;
KELDACM_IMC_MSG *gJobMessage;

void recordServers()
{
    gCalls.clear();
    gJobMessage = nullptr;
    gKELDCOM_SERVERS.materialJob = [](KELDACM_IMC_MSG *m, uint32_t material, uint32_t flags, uint32_t clip) {
        gJobMessage = m;
        gCalls.push_back("job " + std::to_string(material) + " " + std::to_string(clip) +
                         (flags & KELDCOM_IMC_F_ANSWER_LATER ? " later" : ""));
        return int32_t(1);
    };
    gKELDCOM_SERVERS.reIndex = [](uint32_t requester) { gCalls.push_back("reindex " + std::to_string(requester)); };
    gKELDCOM_SERVERS.describeToProperties = [](uint32_t type, uint32_t requester) {
        gCalls.push_back(std::string(type == kMark ? "markers " : type == kClip ? "clips " : "? ") +
                         std::to_string(requester));
    };
    gKELDCOM_SERVERS.containerSync = [](uint32_t id) { gCalls.push_back("sync " + std::to_string(id)); };
    gKELDCOM_SERVERS.attachClipMaterial = [](uint32_t a, uint32_t b, int32_t attach, uint32_t v) {
        gCalls.push_back((attach ? "attach " : "detach ") + std::to_string(a) + " " + std::to_string(b) + " " +
                         std::to_string(v));
    };
}

Bytes nameRecord(uint32_t first, uint32_t second, const char *name)
{
    Bytes b(KELDCOM_IMC_NAME_REC_SIZE, 0);
    CORE_PUT_BE32(b.data(), first);
    CORE_PUT_BE32(b.data() + KELDCOM_NAME_REC_SECOND, second);
    b[KELDCOM_NAME_REC_NAME] = uint8_t(strlen(name));
    memcpy(b.data() + KELDCOM_NAME_REC_NAME + 1, name, strlen(name));
    CORE_PUT_BE32(b.data() + KELDCOM_NAME_REC_CONTAINER, 9);
    return b;
}

// Code 12's header: clip, flags, count, then `held` specifications.
Bytes addMaterial(uint32_t flags, uint16_t count, uint32_t held)
{
    Bytes b(KELDCOM_IMC_ADD_MATERIAL_HEADER + held * KELD_SWXL_MATERIAL_SIZE, 0);
    CORE_PUT_BE32(b.data(), 3);
    CORE_PUT_BE32(b.data() + 4, flags);
    CORE_PUT_BE16(b.data() + 8, count);
    return b;
}

Bytes text(uint8_t length, const char *chars, size_t payload)
{
    Bytes b(payload, 0);
    b[0] = length;
    memcpy(b.data() + 1, chars, std::min(strlen(chars), payload - 1));
    return b;
}

}  // namespace

TEST_F(ComEngine, EachCodeIsAnsweredAtOnceLaterOrByItsServer)
{
    start();
    recordServers();
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
        int32_t taken;
        int atOnce, afterTurns;   // answers heard
        uint32_t replyCode;
        size_t replySize;
    };
    const Case cases[] = {
        {"1 one container", 1, COM_BE32S({21}), 1, 1, 1, 1, 0},
        {"1 every container", 1, {}, 1, 1, 1, 1, 0},
        {"2 thing 1: empty, not taken", 2, COM_BE32S({1, 0, kClip, 0}), 0, 1, 1, 2, 0},
        {"2 thing 7: after its turn", 2, COM_BE32S({7, 0, kClip, 0}), 1, 0, 1, 2, 0},
        {"3 answered here", 3, COM_BE32S({5, 0, 6, 0}), 1, 1, 1, 3, 0},
        {"3 bit 31: the job answers", 3, COM_BE32S({5, KELDCOM_IMC_F_ANSWER_LATER, 6, 0}), 1, 0, 0, 0, 0},
        {"12 bit 31: the request back", 12, addMaterial(KELDCOM_IMC_F_ANSWER_LATER, 0, 0), 1, 0, 1, 12, 16},
        {"12 one material", 12, addMaterial(0, 1, 1), 1, 0, 1, 12, 0},
        {"13 at once, though queued", 13, nameRecord(4, CP_FOURCC("mate"), "a.mov"), 1, 1, 1, 13, 0},
        {"14 the record after its turn", 14, nameRecord(4, 77, "Take"), 1, 0, 1, 14, KELDCOM_IMC_NAME_REC_SIZE},
        {"15 after its turn", 15, {}, 1, 0, 1, 15, 0},
        {"60 answered, then nobody's", 60, COM_BE32S({31}), 0, 1, 1, 60, 0},
        {"87 answered, then nobody's", 87, COM_BE32S({32}), 0, 1, 1, 87, 0},
        {"92 answered, then nobody's", 92, COM_BE32S({33}), 0, 1, 1, 92, 0},
        {"93 detach", 93, COM_BE32S({40, 0, 41, 42}), 1, 1, 1, 93, 0},
        {"94 attach", 94, COM_BE32S({40, 0, 41, 42}), 1, 1, 1, 94, 0},
        {"99 creator", 99, nameRecord(kClip, 8, "ed"), 1, 1, 1, 99, 0},
        {"61 without the property server", 61, COM_BE32S({1}), 0, 0, 0, 0, 0},
        {"84 without its server", 84, COM_BE32S({1}), 0, 0, 0, 0, 0},
        {"16 is nobody's", 16, {}, 0, 0, 0, 0, 0},
        {"100 is above the table", 100, {}, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComOutcome &o = send(c.code, c.payload);
        EXPECT_EQ(o.taken, c.taken);
        EXPECT_EQ(o.answers, c.atOnce);
        turns();
        EXPECT_EQ(o.answers, c.afterTurns);
        if (c.afterTurns) {
            EXPECT_EQ(o.code, c.replyCode);
            EXPECT_EQ(o.data.size(), c.replySize);
        }
    }
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 0u);
    const std::vector<std::string> want = {"sync 21", "sync 0",     "job 5 6",    "job 5 6 later", "reindex 31",
                                           "markers 32", "clips 33", "detach 40 41 42", "attach 40 41 42"};
    EXPECT_EQ(gCalls, want);
    // The job answers its request when it is done, once.
    ASSERT_NE(gJobMessage, nullptr);
    ComOutcome &job = *outcomes[5];
    KELDACM_IMC_REPLY(gJobMessage, 0, nullptr, 0, 0);
    EXPECT_EQ(job.answers, 1);
    EXPECT_EQ(job.code, 3u);
}

TEST_F(ComEngine, TheTurnsWorkOnCopiesAndAnswerWhenTheyEnd)
{
    start();
    static std::vector<KELDCOM_TRANS *> held;
    held.clear();
    for (auto &w : gKELDCOM_SERVERS.transWork) w = [](KELDCOM_TRANS *t) { held.push_back(t); };
    Bytes name = nameRecord(4, 77, "Take");
    ComOutcome &del = send(2, COM_BE32S({7, 0x108, kClip, 0}));
    ComOutcome &ren = send(14, name);
    name[KELDCOM_NAME_REC_NAME + 1] = 'X';   // the sender's buffer is its own again
    turns();
    ASSERT_EQ(held.size(), 1u) << "one turn at a time";
    EXPECT_EQ(held[0]->thing, 7u);
    EXPECT_EQ(held[0]->flags, 0x108u);
    EXPECT_EQ(held[0]->type, kClip);
    EXPECT_EQ(del.answers, 0);
    NTM_BASE_TRANSACTION_END(KELDCOM_BASE_ID, held[0]->number);
    for (int i = 0; i < 5; i++) _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
    EXPECT_EQ(del.answers, 1);
    ASSERT_EQ(held.size(), 2u) << "the next turn began";
    EXPECT_EQ(held[1]->name[KELDCOM_NAME_REC_NAME + 1], 'T');
    held[1]->name[KELDCOM_NAME_REC_NAME + 1] = 'M';   // the work renamed it
    NTM_BASE_TRANSACTION_END(KELDCOM_BASE_ID, held[1]->number);
    turns();
    ASSERT_EQ(ren.answers, 1);
    ASSERT_EQ(ren.data.size(), KELDCOM_IMC_NAME_REC_SIZE);
    EXPECT_EQ(ren.data[KELDCOM_NAME_REC_NAME + 1], 'M');
    // A turn still queued when the engine stops is freed unanswered.
    ComOutcome &late = send(15, {});
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 1u);
    KELDCOM_KILL();
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 0u);
    EXPECT_EQ(late.answers, 0);
}

TEST_F(ComEngine, PayloadsOfAnotherSizeAreNotTakenAndChangeNothing)
{
    start();
    recordServers();
    const KELDCOM_SETUP before = gKELDCOM_ENG->setup;
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
    };
    const Case cases[] = {
        {"2 short", 2, Bytes(15)},
        {"2 long", 2, Bytes(17)},
        {"2 none", 2, {}},
        {"3 short", 3, Bytes(15)},
        {"5 short", 5, Bytes(455)},
        {"5 long", 5, Bytes(457)},
        {"7 short", 7, Bytes(3)},
        {"7 long", 7, Bytes(5)},
        {"9 none", 9, {}},
        {"11 none", 11, {}},
        {"11 text beyond the payload", 11, text(5, "abc", 4)},
        {"11 text beyond the field", 11, text(64, "", 65)},
        {"12 header only, one counted", 12, addMaterial(0, 1, 0)},
        {"12 three counted, one held", 12, addMaterial(0, 3, 1)},
        {"12 short header", 12, Bytes(15)},
        {"13 short", 13, Bytes(575)},
        {"14 long", 14, Bytes(577)},
        {"59 short", 59, Bytes(1555)},
        {"59 long", 59, Bytes(1557)},
        {"60 none", 60, {}},
        {"87 long", 87, Bytes(5)},
        {"92 short", 92, Bytes(3)},
        {"93 short", 93, Bytes(15)},
        {"94 long", 94, Bytes(17)},
        {"99 short", 99, Bytes(575)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComOutcome &o = send(c.code, c.payload);
        turns();
        EXPECT_EQ(o.taken, 0);
        EXPECT_EQ(o.answers, 0);
    }
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(memcmp(&before, &gKELDCOM_ENG->setup, sizeof before), 0);
    EXPECT_TRUE(TEST_READ_FILE(path("COM Setup")).empty()) << "no settings file written";
}

TEST_F(ComEngine, SettingsRequestsKeepTheValueAndWriteTheFile)
{
    start();
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    adr.port = 7001;
    Bytes stored(CLS_ADR_SIZE);
    CLS_ADR_TO_STORED(&adr, stored.data());
    EXPECT_EQ(send(5, stored).taken, 1);
    EXPECT_EQ(send(7, COM_BE32S({0x80000061})).taken, 1);
    EXPECT_EQ(send(9, COM_BE32S({0x62})).taken, 1);
    EXPECT_EQ(send(11, text(5, "Prevu", 12)).taken, 1);   // the payload may run past its text

    ComOutcome &a = send(4, {});
    EXPECT_EQ(a.code, 4u);
    EXPECT_EQ(a.data, stored);
    EXPECT_EQ(send(6, {}).data, COM_BE32S({0x80000061}));
    EXPECT_EQ(send(8, {}).data, COM_BE32S({0x62}));
    ComOutcome &t = send(10, {});
    EXPECT_EQ(t.code, 10u);
    EXPECT_EQ(std::string(t.data.begin(), t.data.end()), std::string("\x05Prevu"));
    // Only the text went into the field, the rest of it is clean.
    const uint8_t *field = gKELDCOM_ENG->setup.previewDevice;
    EXPECT_TRUE(std::all_of(field + 6, field + 64, [](uint8_t b) { return b == 0; }));

    // The file holds what the engine holds, and a 59 is what a later 58 reads.
    const Bytes file = TEST_READ_FILE(path("COM Setup"));
    ASSERT_EQ(file.size(), KELDCOM_SETUP_SIZE);
    EXPECT_EQ(memcmp(file.data(), &gKELDCOM_ENG->setup, KELDCOM_SETUP_SIZE), 0);
    Bytes setup = send(58, {}).data;
    ASSERT_EQ(setup.size(), KELDCOM_SETUP_SIZE);
    CORE_PUT_BE32(setup.data() + offsetof(KELDCOM_SETUP, language), 2);
    setup[offsetof(KELDCOM_SETUP, autoGarbage)] = 1;
    EXPECT_EQ(send(59, setup).taken, 1);
    EXPECT_EQ(send(58, {}).data, setup);
    EXPECT_EQ(TEST_READ_FILE(path("COM Setup")), setup);
}

TEST_F(ComEngine, ThingsDeletedGoToThePropertyAndProjectServersAndTheKeys)
{
    start();
    static std::vector<std::string> got;
    got.clear();
    gKELDCOM_SERVERS.propThingDelete = [](const uint8_t *p, uint32_t n) {
        got.push_back("prop " + std::to_string(n) + " " + std::to_string(CORE_GET_BE32(p + 8)));
    };
    gKELDCOM_SERVERS.projectThingDelete = [](const uint8_t *, uint32_t n) { got.push_back("proj " + std::to_string(n)); };
    gKELDCOM_SERVERS.keysThingDelete = [](const uint8_t *, uint32_t n) { got.push_back("keys " + std::to_string(n)); };
    Bytes event = COM_BE32S({2, 0, 11, kClip, 12, kMark});
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELDCOM_EVENT_THINGS_DELETED, event.data(), uint32_t(event.size()), 0, 0,
                               KELD_IMC_MODE_EVENT),
              0)
        << "the other hooks see it too";
    EXPECT_EQ(got, (std::vector<std::string>{"prop 2 12", "proj 2", "keys 2"}));
    got.clear();
    // A count beyond the data, and a count that would wrap a product.
    for (uint32_t count : {3u, 0x20000001u}) {
        CORE_PUT_BE32(event.data(), count);
        KELDCOM_IMC_HOOK(nullptr, KELDCOM_EVENT_THINGS_DELETED, event.data(), uint32_t(event.size()), 0, 0,
                         KELD_IMC_MODE_EVENT);
    }
    EXPECT_TRUE(got.empty());
}

TEST_F(ComEngine, WithoutTheEngineNoRequestIsTaken)
{
    // As on a workstation: the hook is there, the engine is not.
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, KELDCOM_IMC_HOOK, 0, 0, 0, 0, 0);
    recordServers();
    for (uint32_t code = 1; code <= KELDCOM_IMC_LAST_REQUEST; code++) {
        Bytes payload(code == 59 ? KELDCOM_SETUP_SIZE : code == 5 ? 456 : 16, 0);
        EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, code, payload.data(), uint32_t(payload.size()), 0, 0,
                                   KELD_IMC_MODE_REQUEST),
                  0)
            << code;
        EXPECT_EQ(send(code, payload).answers, 0) << code;
    }
    EXPECT_TRUE(gCalls.empty());
}

/* ---- byte order ---- */

namespace {

struct Field {
    uint32_t at, width;
};
// The payload as a peer of the other order writes it: each listed field
// reversed.
Bytes otherOrder(Bytes b, const std::vector<Field> &fields)
{
    for (const Field &f : fields) std::reverse(b.begin() + f.at, b.begin() + f.at + f.width);
    return b;
}
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 37 + 11);
    return b;
}
std::vector<Field> words(std::initializer_list<uint32_t> at)
{
    std::vector<Field> f;
    for (uint32_t a : at) f.push_back({a, 4});
    return f;
}
std::vector<Field> adrAt(uint32_t base)
{
    std::vector<Field> f = {{base + 100, 2}, {base + 102, 2}, {base + 172, 2}, {base + 454, 2}};
    for (uint32_t i = 0; i < 4; i++) f.push_back({base + 240 + 4 * i, 4});
    return f;
}
std::vector<Field> operator+(std::vector<Field> a, const std::vector<Field> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Without the engine: the conversions act on every station.
TEST_F(ComEngine, EveryPayloadOfTheOtherOrderBecomesOurs)
{
    const std::vector<Field> setupFields = adrAt(4) + words({460, 528, 532, 584, 588, 596, 1536});
    std::vector<Field> deleted;
    for (uint32_t at = 0; at < 40; at += 4) deleted.push_back({at, 4});
    struct Case {
        const char *what;
        int32_t mode;
        uint32_t code;
        size_t size;
        std::vector<Field> fields;
        int32_t converted;
    };
    std::vector<Case> cases = {
        {"3323 three words", 3, 3323, 324, words({0, 4, 8}), 1},
        {"3324 three words", 3, 3324, 12, words({0, 4, 8}), 1},
        {"3325 three words", 3, 3325, 16, words({0, 4, 8}), 1},
        {"3340 count, pad and pairs", 3, 3340, 40, deleted, 1},
        {"3323 too short", 3, 3323, 11, {}, 0},
        {"3320 too short", 3, 3320, 3879, {}, 0},
        {"another event", 3, 3399, 8, {}, 0},
        {"2 sixteen bytes", 4, 2, 16, words({0, 4, 8, 12}), 1},
        {"3 sixteen bytes", 4, 3, 16, words({0, 4, 8, 12}), 1},
        {"93 sixteen bytes", 4, 93, 16, words({0, 4, 8, 12}), 1},
        {"94 sixteen bytes", 4, 94, 16, words({0, 4, 8, 12}), 1},
        {"2 of 15 bytes untouched", 4, 2, 15, {}, 0},
        {"4 address", 4, 4, 456, adrAt(0), 1},
        {"5 address", 4, 5, 456, adrAt(0), 1},
        {"13 name record", 4, 13, 576, words({0, 4, 572}), 1},
        {"14 name record", 4, 14, 576, words({0, 4, 572}), 1},
        {"99 name record", 4, 99, 576, words({0, 4, 572}), 1},
        {"58 settings, answered 0", 4, 58, 1556, setupFields, 0},
        {"59 settings, answered 0", 4, 59, 1556, setupFields, 0},
        {"59 of 1555 bytes untouched", 4, 59, 1555, {}, 0},
        {"11 text untouched", 4, 11, 8, {}, 0},
    };
    for (uint32_t code : {1u, 6u, 7u, 8u, 9u, 60u, 87u, 92u}) cases.push_back({"one word", 4, code, 4, words({0}), 1});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " code " + std::to_string(c.code));
        const Bytes ours = pattern(c.size);
        Bytes theirs = otherOrder(ours, c.fields);
        EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, c.code, theirs.data(), uint32_t(theirs.size()), 0, 0, c.mode), c.converted);
        EXPECT_EQ(theirs, ours);
    }
}

TEST_F(ComEngine, MaterialsAndPropertyUpdatesOfTheOtherOrderBecomeOurs)
{
    // The records' own converters (tested with the application) say what
    // their fields are; here: that the hook hands each of them over, and
    // no more than the payload holds.
    const Bytes spec = pattern(KELD_SWXL_MATERIAL_SIZE);
    Bytes specTheirs = spec;
    _KELD_SWXL_MATERIAL(specTheirs.data());
    ASSERT_NE(specTheirs, spec);

    Bytes got = specTheirs;
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, 3320, got.data(), uint32_t(got.size()), 0, 0, KELD_IMC_MODE_SWAP_EVENT), 1);
    EXPECT_EQ(got, spec);

    Bytes updates = pattern(3 * KELD_SWXL_PROP_UPDATE_SIZE + 5), updatesTheirs = updates;
    for (int i = 0; i < 3; i++) KELD_SWIXEL_PROP_UPDATE(updatesTheirs.data() + i * KELD_SWXL_PROP_UPDATE_SIZE);
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, 72, updatesTheirs.data(), uint32_t(updatesTheirs.size()), 0, 0,
                               KELD_IMC_MODE_SWAP_EVENT),
              1);
    EXPECT_EQ(updatesTheirs, updates);

    // Code 12 announcing three specifications and holding one converts one.
    for (uint16_t count : {uint16_t(1), uint16_t(3)}) {
        SCOPED_TRACE(count);
        Bytes ours = addMaterial(KELDCOM_IMC_F_ANSWER_LATER, count, 1);
        memcpy(ours.data() + 12, "\x12\x34\x56\x78", 4);   // reserved: left as it is
        memcpy(ours.data() + KELDCOM_IMC_ADD_MATERIAL_HEADER, spec.data(), spec.size());
        Bytes theirs = otherOrder(ours, {{0, 4}, {4, 4}, {8, 2}});
        memcpy(theirs.data() + KELDCOM_IMC_ADD_MATERIAL_HEADER, specTheirs.data(), specTheirs.size());
        EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, 12, theirs.data(), uint32_t(theirs.size()), 0, 0,
                                   KELD_IMC_MODE_SWAP_REQUEST),
                  1);
        EXPECT_EQ(theirs, ours);
    }
}
