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

namespace comimc_test {

const uint32_t kClip = CP_FOURCC("clip"), kMark = CP_FOURCC("mark");

std::vector<std::string> gCalls;
KELDACM_IMC_MSG *gJobMessage;

// Stand-ins for the servers in their modules' places: what each was asked.
const KELDCOM_MODULE kJobs = {
    .name = "material jobs",
    .materialJob = [](KELDACM_IMC_MSG *m, uint32_t material, uint32_t flags, uint32_t clip) {
        // A later job overwrites this, so after the table of cases it holds the message of the row
        // with the answer-later flag, which comes second.
        gJobMessage = m;
        gCalls.push_back("job " + std::to_string(material) + " " + std::to_string(clip) +
                         (flags & KELDCOM_IMC_F_ANSWER_LATER ? " later" : ""));
        return int32_t(1);
    },
};
const KELDCOM_MODULE kFinder = {
    .name = "word index",
    .reIndex = [](uint32_t requester) { gCalls.push_back("reindex " + std::to_string(requester)); },
};
const KELDCOM_MODULE kKeys = {
    .name = "thing keys",
    .describeToProperties = [](uint32_t type, uint32_t requester) {
        // A type that is neither of the two known ones is recorded as "? ", which then shows up as
        // a mismatch in the expected list.
        gCalls.push_back(std::string(type == kMark ? "markers " : type == kClip ? "clips " : "? ") +
                         std::to_string(requester));
    },
};
const KELDCOM_MODULE kContainers = {
    .name = "containers",
    .containerSync = [](uint32_t id) { gCalls.push_back("sync " + std::to_string(id)); },
};
const KELDCOM_MODULE kProperties = {
    .name = "property server",
    .attachClipMaterial = [](uint32_t a, uint32_t b, int32_t attach, uint32_t v) {
        // The recorded words show how the payload is unpacked: {40, 0, 41, 42} must arrive as "40
        // 41 42", with the second word not passed on.
        gCalls.push_back((attach ? "attach " : "detach ") + std::to_string(a) + " " + std::to_string(b) + " " +
                         std::to_string(v));
    },
};

void recordServers()
{
    gCalls.clear();
    gJobMessage = nullptr;
    gKELDCOM_MODULES[KELDCOM_MOD_CJOB] = &kJobs;
    gKELDCOM_MODULES[KELDCOM_MOD_FINDER] = &kFinder;
    gKELDCOM_MODULES[KELDCOM_MOD_KEYS] = &kKeys;
    gKELDCOM_MODULES[KELDCOM_MOD_CONTAINERS] = &kContainers;
    gKELDCOM_MODULES[KELDCOM_MOD_PROP] = &kProperties;
}

// Builds a full name record: two big-endian words, a name preceded by its length byte, and
// container 9. Unset bytes are zero. The name has to fit its field, as nothing here cuts it.
Bytes nameRecord(uint32_t first, uint32_t second, const char *name)
{
    Bytes b(KELDCOM_IMC_NAME_REC_SIZE, 0);
    CORE_PUT_BE32(b.data(), first);
    CORE_PUT_BE32(b.data() + KELDCOM_NAME_REC_SECOND, second);
    // "Take" becomes the byte 4 followed by four characters, without a terminating zero; the tests
    // therefore address the first letter at the name's offset plus one.
    b[KELDCOM_NAME_REC_NAME] = uint8_t(strlen(name));
    memcpy(b.data() + KELDCOM_NAME_REC_NAME + 1, name, strlen(name));
    CORE_PUT_BE32(b.data() + KELDCOM_NAME_REC_CONTAINER, 9);
    return b;
}

// Code 12's header: clip, flags, count, then `held` specifications.
Bytes addMaterial(uint32_t flags, uint16_t count, uint32_t held)
{
    // The size follows the number held, not the number counted, so a payload can announce more
    // than it carries: (0, 3, 1) counts three and has room for one.
    Bytes b(KELDCOM_IMC_ADD_MATERIAL_HEADER + held * KELD_SWXL_MATERIAL_SIZE, 0);
    CORE_PUT_BE32(b.data(), 3);
    CORE_PUT_BE32(b.data() + 4, flags);
    // The count is only two bytes wide. The header bytes after it stay zero here.
    CORE_PUT_BE16(b.data() + 8, count);
    return b;
}

// Builds a length-prefixed text whose length byte need not match its characters. The payload must
// be at least one byte, because the length is stored unconditionally and payload - 1 would wrap at
// zero.
Bytes text(uint8_t length, const char *chars, size_t payload)
{
    Bytes b(payload, 0);
    b[0] = length;
    // Copies no more than fits after the length byte: (5, "abc", 4) gives 5, a, b, c, a text that
    // claims two characters more than are there.
    memcpy(b.data() + 1, chars, std::min(strlen(chars), payload - 1));
    return b;
}

// Sends one request per row and looks at the answers twice, before and after the queued work has
// run. That separates requests answered on the spot from those answered by a turn and those left
// to a server.
TEST_F(ComEngine, EachCodeIsAnsweredAtOnceLaterOrByItsServer)
{
    start();
    recordServers();
    constexpr uint32_t kLater = KELDCOM_IMC_F_ANSWER_LATER, kName = KELDCOM_IMC_NAME_REC_SIZE;
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
        // Independent of the answers: a request can be answered and still return 0, as the
        // re-index and description rows expect.
        int32_t taken;
        // Both are running totals, so 1 and 1 means one answer at once and no second one after the
        // turns.
        int atOnce, afterTurns;   // answers heard
        size_t replySize;   // answered with the request's code
    };
    // The order of the rows matters twice: the expected calls are listed in it, and the row where
    // the job answers is picked out below by its index, 5. A row inserted before that one shifts
    // the index.
    const Case cases[] = {
        {"one container", KELDCOM_IMC_SYNC_CONTAINERS, COM_BE32S({21}), 1, 1, 1, 0},
        {"every container", KELDCOM_IMC_SYNC_CONTAINERS, {}, 1, 1, 1, 0},
        {"thing 1: empty, not taken", KELDCOM_IMC_DELETE, COM_BE32S({1, 0, kClip, 0}), 0, 1, 1, 0},
        {"thing 7: after its turn", KELDCOM_IMC_DELETE, COM_BE32S({7, 0, kClip, 0}), 1, 0, 1, 0},
        {"answered here", KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({5, 0, 6, 0}), 1, 1, 1, 0},
        {"bit 31: the job answers", KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({5, kLater, 6, 0}), 1, 0, 0, 0},
        {"bit 31: the request back", KELDCOM_IMC_ADD_MATERIAL, addMaterial(kLater, 0, 0), 1, 0, 1, 16},
        {"one material", KELDCOM_IMC_ADD_MATERIAL, addMaterial(0, 1, 1), 1, 0, 1, 0},
        {"at once, though queued", KELDCOM_IMC_ADD_REFERENCE, nameRecord(4, CP_FOURCC("mate"), "a.mov"), 1, 1, 1, 0},
        {"the record after its turn", KELDCOM_IMC_CLIP_NAME, nameRecord(4, 77, "Take"), 1, 0, 1, kName},
        {"after its turn", KELDCOM_IMC_COLLECT_GARBAGE, {}, 1, 0, 1, 0},
        {"answered, then nobody's", KELDCOM_IMC_RE_INDEX, COM_BE32S({31}), 0, 1, 1, 0},
        {"answered, then nobody's", KELDCOM_IMC_MARKER_DESCRIPTIONS, COM_BE32S({32}), 0, 1, 1, 0},
        {"answered, then nobody's", KELDCOM_IMC_CLIP_DESCRIPTIONS, COM_BE32S({33}), 0, 1, 1, 0},
        {"detach", KELDCOM_IMC_DETACH_MATERIAL, COM_BE32S({40, 0, 41, 42}), 1, 1, 1, 0},
        {"attach", KELDCOM_IMC_ATTACH_MATERIAL, COM_BE32S({40, 0, 41, 42}), 1, 1, 1, 0},
        {"creator", KELDCOM_IMC_SET_CREATOR, nameRecord(kClip, 8, "ed"), 1, 1, 1, 0},
        {"without the property server", KELDCOM_IMC_PROP_GET, COM_BE32S({1}), 0, 0, 0, 0},
        {"without its server", KELDCOM_IMC_FETCH_RELATED, COM_BE32S({1}), 0, 0, 0, 0},
        {"a code between the rows", KELDCOM_IMC_COLLECT_GARBAGE + 1, {}, 0, 0, 0, 0},
        {"above the table", KELDCOM_IMC_LAST_REQUEST + 1, {}, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reference is kept across the turns, since a later answer is counted in the same
        // outcome.
        ComOutcome &o = send(c.code, c.payload);
        EXPECT_EQ(o.taken, c.taken);
        EXPECT_EQ(o.answers, c.atOnce);
        turns();
        EXPECT_EQ(o.answers, c.afterTurns);
        // Code and data are compared only where an answer was due; an unanswered outcome has
        // nothing to compare.
        if (c.afterTurns) {
            EXPECT_EQ(o.code, c.code);
            EXPECT_EQ(o.data.size(), c.replySize);
        }
    }
    // Every queued turn must be gone by now, including those whose requests were answered before
    // their turn ran.
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 0u);
    const std::vector<std::string> want = {"sync 21", "sync 0",     "job 5 6",    "job 5 6 later", "reindex 31",
                                           "markers 32", "clips 33", "detach 40 41 42", "attach 40 41 42"};
    EXPECT_EQ(gCalls, want);
    // The job answers its request when it is done, once.
    ASSERT_NE(gJobMessage, nullptr);
    // Index 5 is the sixth row, "bit 31: the job answers". Its outcome had no answer even after
    // the turns.
    ComOutcome &job = *outcomes[5];
    KELDACM_IMC_REPLY(gJobMessage, 0, nullptr, 0, 0);
    // The count was 0 at the end of its row, so this one answer comes from the reply just given.
    EXPECT_EQ(job.answers, 1);
    EXPECT_EQ(job.code, 3u);
}

// Puts work functions in place that only note their turn, so each turn stays open until the test
// ends it. In between, the test can look at the turn's copy of the request and at what has been
// answered.
TEST_F(ComEngine, TheTurnsWorkOnCopiesAndAnswerWhenTheyEnd)
{
    start();
    // Static because a lambda without captures can still reach it, which the plain function
    // pointers in the module need. It is cleared since it outlives a single run of the test.
    static std::vector<KELDCOM_TRANS *> held;
    held.clear();
    // The global table keeps this address, so the module must not vanish with the test body.
    static KELDCOM_MODULE holder = {.name = "turns held"};
    // Every kind of work gets the same recorder. The delete and the rename below both reach it
    // through this one module.
    for (auto &w : holder.transWork) w = [](KELDCOM_TRANS *t) { held.push_back(t); };
    gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = &holder;
    Bytes name = nameRecord(4, 77, "Take");
    ComOutcome &del = send(KELDCOM_IMC_DELETE, COM_BE32S({7, 0x108, kClip, 0}));
    ComOutcome &ren = send(KELDCOM_IMC_CLIP_NAME, name);
    // Changed while the rename is still waiting; the turn must later show 'T', not 'X'.
    name[KELDCOM_NAME_REC_NAME + 1] = 'X';   // the sender's buffer is its own again
    turns();
    // Two requests are queued, yet only the first has begun. The second must wait until the first
    // is ended.
    ASSERT_EQ(held.size(), 1u) << "one turn at a time";
    EXPECT_EQ(held[0]->thing, 7u);
    EXPECT_EQ(held[0]->flags, 0x108u);
    EXPECT_EQ(held[0]->type, kClip);
    EXPECT_EQ(del.answers, 0);
    // Ending the turn by its number is what releases the delete's answer, which was still 0 just
    // above.
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, held[0]->number);
    // Idle passes let the end take effect: the delete is answered and the rename begins. The
    // rename stays open because its work function does not end it.
    for (int i = 0; i < 5; i++) _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
    EXPECT_EQ(del.answers, 1);
    ASSERT_EQ(held.size(), 2u) << "the next turn began";
    EXPECT_EQ(held[1]->name[KELDCOM_NAME_REC_NAME + 1], 'T');
    // Changes the turn's own copy. The answer is built from that copy when the turn ends, so the
    // requester must receive 'M' rather than the name it sent.
    held[1]->name[KELDCOM_NAME_REC_NAME + 1] = 'M';   // the work renamed it
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, held[1]->number);
    turns();
    ASSERT_EQ(ren.answers, 1);
    ASSERT_EQ(ren.data.size(), KELDCOM_IMC_NAME_REC_SIZE);
    EXPECT_EQ(ren.data[KELDCOM_NAME_REC_NAME + 1], 'M');
    // A kind that is none, or a request shorter than what its kind copies.
    const Bytes short575(KELDCOM_IMC_NAME_REC_SIZE - 1);
    EXPECT_EQ(KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_CLIP_NAME, nullptr, short575.data(), uint32_t(short575.size())), 0);
    EXPECT_EQ(KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_DELETE, nullptr, nullptr, 0), 0);
    EXPECT_EQ(KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_KINDS, nullptr, nullptr, 0), 0);
    // Refused requests must leave nothing in the queue, and both earlier turns are finished.
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 0u);
    // A turn still queued when the engine stops is freed unanswered.
    ComOutcome &late = send(KELDCOM_IMC_COLLECT_GARBAGE, {});
    // No idle pass has run since the request, so the turn is still there when the engine is
    // stopped.
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 1u);
    KELDCOM_KILL();
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 0u);
    EXPECT_EQ(late.answers, 0);
}

// Sends payloads that are mostly one byte off the expected size, plus some whose inner length or
// count does not fit. Each must return 0, get no answer and leave modules, settings and file
// alone.
TEST_F(ComEngine, PayloadsOfAnotherSizeAreNotTakenAndChangeNothing)
{
    start();
    recordServers();
    // A copy by value, compared byte for byte after all the rows.
    const KELDCOM_SETUP before = gKELDCOM_ENG->setup;
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
    };
    // Two text rows fail for different reasons. (5, "abc", 4) claims 5 characters where 3 follow.
    // (64, "", 65) carries all 64 it claims, but the 64-byte field includes the length byte and so
    // holds at most 63.
    const Case cases[] = {
        {"short", KELDCOM_IMC_DELETE, Bytes(15)},
        {"long", KELDCOM_IMC_DELETE, Bytes(17)},
        {"none", KELDCOM_IMC_DELETE, {}},
        {"short", KELDCOM_IMC_MATERIAL_JOB, Bytes(15)},
        {"short", KELDCOM_IMC_SET_GRAPHICS_ADR, Bytes(455)},
        {"long", KELDCOM_IMC_SET_GRAPHICS_ADR, Bytes(457)},
        {"short", KELDCOM_IMC_SET_GRAPHICS_CONTAINER, Bytes(3)},
        {"long", KELDCOM_IMC_SET_GRAPHICS_CONTAINER, Bytes(5)},
        {"none", KELDCOM_IMC_SET_CONTAINER, {}},
        {"none", KELDCOM_IMC_SET_PREVIEW_DEVICE, {}},
        {"text beyond the payload", KELDCOM_IMC_SET_PREVIEW_DEVICE, text(5, "abc", 4)},
        {"text beyond the field", KELDCOM_IMC_SET_PREVIEW_DEVICE, text(64, "", 65)},
        {"header only, one counted", KELDCOM_IMC_ADD_MATERIAL, addMaterial(0, 1, 0)},
        {"three counted, one held", KELDCOM_IMC_ADD_MATERIAL, addMaterial(0, 3, 1)},
        {"short header", KELDCOM_IMC_ADD_MATERIAL, Bytes(15)},
        {"short", KELDCOM_IMC_ADD_REFERENCE, Bytes(575)},
        {"long", KELDCOM_IMC_CLIP_NAME, Bytes(577)},
        {"short", KELDCOM_IMC_SET_SETUP, Bytes(1555)},
        {"long", KELDCOM_IMC_SET_SETUP, Bytes(1557)},
        {"none", KELDCOM_IMC_RE_INDEX, {}},
        {"long", KELDCOM_IMC_MARKER_DESCRIPTIONS, Bytes(5)},
        {"short", KELDCOM_IMC_CLIP_DESCRIPTIONS, Bytes(3)},
        {"short", KELDCOM_IMC_DETACH_MATERIAL, Bytes(15)},
        {"long", KELDCOM_IMC_ATTACH_MATERIAL, Bytes(17)},
        {"short", KELDCOM_IMC_SET_CREATOR, Bytes(575)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComOutcome &o = send(c.code, c.payload);
        // Run before checking, so that a request wrongly put in the queue would be noticed by its
        // late answer.
        turns();
        EXPECT_EQ(o.taken, 0);
        EXPECT_EQ(o.answers, 0);
    }
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(memcmp(&before, &gKELDCOM_ENG->setup, sizeof before), 0);
    EXPECT_TRUE(TEST_READ_FILE(path("COM Setup")).empty()) << "no settings file written";
}

// Sets each setting through its request, reads it back through the matching one, and then compares
// the engine's settings with the file. Last, it sends a whole settings record and expects the same
// bytes from both the engine and the file.
TEST_F(ComEngine, SettingsRequestsKeepTheValueAndWriteTheFile)
{
    start();
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    adr.port = 7001;
    Bytes stored(CLS_ADR_SIZE);
    // The request carries the stored form of the address, not the struct, and the same bytes are
    // expected back.
    CLS_ADR_TO_STORED(&adr, stored.data());
    EXPECT_EQ(send(KELDCOM_IMC_SET_GRAPHICS_ADR, stored).taken, 1);
    // The top bit is set on purpose: the value must come back whole as an unsigned word.
    EXPECT_EQ(send(KELDCOM_IMC_SET_GRAPHICS_CONTAINER, COM_BE32S({0x80000061})).taken, 1);
    EXPECT_EQ(send(KELDCOM_IMC_SET_CONTAINER, COM_BE32S({0x62})).taken, 1);
    // The payload may run past its text.
    EXPECT_EQ(send(KELDCOM_IMC_SET_PREVIEW_DEVICE, text(5, "Prevu", 12)).taken, 1);

    ComOutcome &a = send(KELDCOM_IMC_GET_GRAPHICS_ADR, {});
    EXPECT_EQ(a.code, 4u);
    EXPECT_EQ(a.data, stored);
    EXPECT_EQ(send(KELDCOM_IMC_GET_GRAPHICS_CONTAINER, {}).data, COM_BE32S({0x80000061}));
    EXPECT_EQ(send(KELDCOM_IMC_GET_CONTAINER, {}).data, COM_BE32S({0x62}));
    ComOutcome &t = send(KELDCOM_IMC_GET_PREVIEW_DEVICE, {});
    EXPECT_EQ(t.code, 10u);
    // Six bytes: the length and five characters, not the 12 sent nor the 64 of the field. The hex
    // escape ends before 'P', which is no hex digit.
    EXPECT_EQ(std::string(t.data.begin(), t.data.end()), std::string("\x05Prevu"));
    // Only the text went into the field, the rest of it is clean.
    const uint8_t *field = gKELDCOM_ENG->setup.previewDevice;
    EXPECT_TRUE(std::all_of(field + 6, field + 64, [](uint8_t b) { return b == 0; }));

    // The file holds what the engine holds, and a 59 is what a later 58 reads.
    const Bytes file = TEST_READ_FILE(path("COM Setup"));
    ASSERT_EQ(file.size(), KELDCOM_SETUP_SIZE);
    // The file is a plain image of the settings in memory, so both must use the same layout and
    // byte order.
    EXPECT_EQ(memcmp(file.data(), &gKELDCOM_ENG->setup, KELDCOM_SETUP_SIZE), 0);
    Bytes setup = send(KELDCOM_IMC_GET_SETUP, {}).data;
    ASSERT_EQ(setup.size(), KELDCOM_SETUP_SIZE);
    // Struct offsets are applied to the payload here, as it has the struct's layout. The number is
    // written big-endian, the order the settings are kept in.
    CORE_PUT_BE32(setup.data() + offsetof(KELDCOM_SETUP, language), 2);
    setup[offsetof(KELDCOM_SETUP, autoGarbage)] = 1;
    EXPECT_EQ(send(KELDCOM_IMC_SET_SETUP, setup).taken, 1);
    EXPECT_EQ(send(KELDCOM_IMC_GET_SETUP, {}).data, setup);
    EXPECT_EQ(TEST_READ_FILE(path("COM Setup")), setup);
}

// Checks that one event reaches three modules in a fixed order, and that a count which does not
// fit the data reaches none of them.
TEST_F(ComEngine, ThingsDeletedGoToThePropertyAndProjectServersAndTheKeys)
{
    start();
    static std::vector<std::string> got;
    got.clear();
    static const KELDCOM_MODULE props = {
        .name = "property server",
        .thingsDeleted = [](const uint8_t *p, uint32_t n) {
            // The handler gets a pointer to the first pair, past the event's eight-byte header. A
            // pair is eight bytes, so p + 8 is the second thing's id: 12 in the event below.
            got.push_back("prop " + std::to_string(n) + " " + std::to_string(CORE_GET_BE32(p + 8)));
        },
    };
    static const KELDCOM_MODULE project = {
        .name = "project server",
        .thingsDeleted = [](const uint8_t *, uint32_t n) { got.push_back("proj " + std::to_string(n)); },
    };
    static const KELDCOM_MODULE keys = {
        .name = "thing keys",
        .thingsDeleted = [](const uint8_t *, uint32_t n) { got.push_back("keys " + std::to_string(n)); },
    };
    gKELDCOM_MODULES[KELDCOM_MOD_PROP] = &props;
    gKELDCOM_MODULES[KELDCOM_MOD_PROJECT] = &project;
    gKELDCOM_MODULES[KELDCOM_MOD_KEYS] = &keys;
    // Count 2, a pad word, then the pairs (11, clip) and (12, mark): 24 bytes in all.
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
        // The settings and address requests get their own full size; the other codes get sixteen
        // zero bytes.
        Bytes payload(code == KELDCOM_IMC_SET_SETUP        ? KELDCOM_SETUP_SIZE
                      : code == KELDCOM_IMC_SET_GRAPHICS_ADR ? KELDCOM_SETUP_ADR_SIZE
                                                              : KELDCOM_IMC_QUAD_SIZE,
                      0);
        EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, code, payload.data(), uint32_t(payload.size()), 0, 0,
                                   KELD_IMC_MODE_REQUEST),
                  0)
            << code;
        EXPECT_EQ(send(code, payload).answers, 0) << code;
    }
    EXPECT_TRUE(gCalls.empty());
}

/* ---- byte order ---- */

struct Field {
    // Byte offset and length of one number in a payload; the lists below use lengths of 2 and 4.
    uint32_t at, width;
};
// The payload as a peer of the other order writes it: each listed field
// reversed.
Bytes otherOrder(Bytes b, const std::vector<Field> &fields)
{
    // Reversing twice restores the bytes, so the same list describes both directions. Every field
    // must lie within the payload; rows with too short a payload therefore list none.
    for (const Field &f : fields) std::reverse(b.begin() + f.at, b.begin() + f.at + f.width);
    return b;
}
// Bytes run 11, 48, 85, 122 and so on, modulo 256. As 37 is odd, any 256 neighbours differ, so
// reversing a field always changes it and an unconverted one cannot go unnoticed.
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
// An address has four two-byte fields and four words, the words at 240 to 252 from its start. The
// last field ends at 456, the size of the address payloads below.
std::vector<Field> adrAt(uint32_t base)
{
    std::vector<Field> f = {{base + 100, 2}, {base + 102, 2}, {base + 172, 2}, {base + 454, 2}};
    for (uint32_t i = 0; i < 4; i++) f.push_back({base + 240 + 4 * i, 4});
    return f;
}
// Takes the first list by value, so joining leaves the caller's list as it was.
std::vector<Field> operator+(std::vector<Field> a, const std::vector<Field> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Without the engine: the conversions act on every station.
TEST_F(ComEngine, EveryPayloadOfTheOtherOrderBecomesOurs)
{
    // The address sits at 4 and ends at 460, where the next word starts. Offset 0 is not listed,
    // so the first four bytes must come through unchanged.
    const std::vector<Field> setupFields = adrAt(4) + words({460, 528, 532, 540, 584, 588, 596, 1536});
    std::vector<Field> deleted;
    // Ten words: count, pad and four pairs. The pattern's count is far larger than four, yet all
    // forty bytes must be converted, so the conversion goes by size here.
    for (uint32_t at = 0; at < 40; at += 4) deleted.push_back({at, 4});
    struct Case {
        const char *what;
        int32_t mode;
        uint32_t code;
        size_t size;
        std::vector<Field> fields;
        // The hook's return value, checked apart from the bytes: the settings rows expect
        // converted bytes and still a 0.
        int32_t converted;
    };
    constexpr int32_t kEvent = KELD_IMC_MODE_SWAP_EVENT, kRequest = KELD_IMC_MODE_SWAP_REQUEST;
    constexpr uint32_t kUnknownEvent = 3399;
    const std::vector<Field> quad = words({0, 4, 8, 12}), name = words({0, 4, 572});
    std::vector<Case> cases = {
        {"three words", kEvent, KELDCOM_EVENT_MATERIAL_CLIP, 324, words({0, 4, 8}), 1},
        {"three words", kEvent, KELDCOM_EVENT_PROXY_DONE, 12, words({0, 4, 8}), 1},
        {"three words", kEvent, KELDCOM_EVENT_NEXT_PROXY, 16, words({0, 4, 8}), 1},
        {"count, pad and pairs", kEvent, KELDCOM_EVENT_THINGS_DELETED, 40, deleted, 1},
        {"three words, too short", kEvent, KELDCOM_EVENT_MATERIAL_CLIP, 11, {}, 0},
        {"material, too short", kEvent, KELDCOM_EVENT_MATERIAL, 3879, {}, 0},
        {"another event", kEvent, kUnknownEvent, 8, {}, 0},
        {"sixteen bytes", kRequest, KELDCOM_IMC_DELETE, 16, quad, 1},
        {"sixteen bytes", kRequest, KELDCOM_IMC_MATERIAL_JOB, 16, quad, 1},
        {"sixteen bytes", kRequest, KELDCOM_IMC_DETACH_MATERIAL, 16, quad, 1},
        {"sixteen bytes", kRequest, KELDCOM_IMC_ATTACH_MATERIAL, 16, quad, 1},
        {"bytes untouched", kRequest, KELDCOM_IMC_DELETE, 15, {}, 0},
        {"address", kRequest, KELDCOM_IMC_GET_GRAPHICS_ADR, 456, adrAt(0), 1},
        {"address", kRequest, KELDCOM_IMC_SET_GRAPHICS_ADR, 456, adrAt(0), 1},
        {"name record", kRequest, KELDCOM_IMC_ADD_REFERENCE, 576, name, 1},
        {"name record", kRequest, KELDCOM_IMC_CLIP_NAME, 576, name, 1},
        {"name record", kRequest, KELDCOM_IMC_SET_CREATOR, 576, name, 1},
        {"settings, answered 0", kRequest, KELDCOM_IMC_GET_SETUP, 1556, setupFields, 0},
        {"settings, answered 0", kRequest, KELDCOM_IMC_SET_SETUP, 1556, setupFields, 0},
        {"bytes untouched", kRequest, KELDCOM_IMC_SET_SETUP, 1555, {}, 0},
        {"text untouched", kRequest, KELDCOM_IMC_SET_PREVIEW_DEVICE, 8, {}, 0},
    };
    for (uint32_t code : {KELDCOM_IMC_SYNC_CONTAINERS, KELDCOM_IMC_GET_GRAPHICS_CONTAINER,
                          KELDCOM_IMC_SET_GRAPHICS_CONTAINER, KELDCOM_IMC_GET_CONTAINER, KELDCOM_IMC_SET_CONTAINER,
                          KELDCOM_IMC_RE_INDEX, KELDCOM_IMC_MARKER_DESCRIPTIONS, KELDCOM_IMC_CLIP_DESCRIPTIONS})
        cases.push_back({"one word", kRequest, code, 4, words({0}), 1});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " code " + std::to_string(c.code));
        // With an empty field list both buffers start out equal, and the comparison then proves
        // that the hook changed nothing.
        const Bytes ours = pattern(c.size);
        Bytes theirs = otherOrder(ours, c.fields);
        EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, c.code, theirs.data(), uint32_t(theirs.size()), 0, 0, c.mode), c.converted);
        EXPECT_EQ(theirs, ours);
    }
}

// Uses the record converters themselves to make the other order's bytes, then expects the hook to
// turn them back. This works because applying a converter twice restores the record.
TEST_F(ComEngine, MaterialsAndPropertyUpdatesOfTheOtherOrderBecomeOurs)
{
    // The records' own converters (tested with the application) say what
    // their fields are; here: that the hook hands each of them over, and
    // no more than the payload holds.
    const Bytes spec = pattern(KELD_SWXL_MATERIAL_SIZE);
    Bytes specTheirs = spec;
    _KELD_SWXL_MATERIAL(specTheirs.data());
    // Without a difference here, a hook that did nothing would pass the comparisons that follow.
    ASSERT_NE(specTheirs, spec);

    Bytes got = specTheirs;
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELDCOM_EVENT_MATERIAL, got.data(), uint32_t(got.size()), 0, 0,
                               KELD_IMC_MODE_SWAP_EVENT),
              1);
    EXPECT_EQ(got, spec);

    // Three whole updates and five bytes over. The five are too few for another record and must
    // stay untouched.
    Bytes updates = pattern(3 * KELD_SWXL_PROP_UPDATE_SIZE + 5), updatesTheirs = updates;
    for (int i = 0; i < 3; i++) KELD_SWIXEL_PROP_UPDATE(updatesTheirs.data() + i * KELD_SWXL_PROP_UPDATE_SIZE);
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELDCOM_EVENT_PROPERTY, updatesTheirs.data(), uint32_t(updatesTheirs.size()),
                               0, 0,
                               KELD_IMC_MODE_SWAP_EVENT),
              1);
    EXPECT_EQ(updatesTheirs, updates);

    // Code 12 announcing three specifications and holding one converts one.
    for (uint16_t count : {uint16_t(1), uint16_t(3)}) {
        SCOPED_TRACE(count);
        // Both counts are sent with room for one specification, so a count of 3 must not lead the
        // conversion past the end of the payload.
        Bytes ours = addMaterial(KELDCOM_IMC_F_ANSWER_LATER, count, 1);
        memcpy(ours.data() + 12, "\x12\x34\x56\x78", 4);   // reserved: left as it is
        memcpy(ours.data() + KELDCOM_IMC_ADD_MATERIAL_HEADER, spec.data(), spec.size());
        // Only the header's two words and its two-byte count are reversed here. The specification
        // is put in afterwards in its own converted form, as its fields are not in this list.
        Bytes theirs = otherOrder(ours, {{0, 4}, {4, 4}, {8, 2}});
        memcpy(theirs.data() + KELDCOM_IMC_ADD_MATERIAL_HEADER, specTheirs.data(), specTheirs.size());
        EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELDCOM_IMC_ADD_MATERIAL, theirs.data(), uint32_t(theirs.size()), 0, 0,
                                   KELD_IMC_MODE_SWAP_REQUEST),
                  1);
        EXPECT_EQ(theirs, ours);
    }
}

}  // namespace comimc_test
