// The property server in the engine's process: sets, gets and clones of
// free and built-in properties through 'mcom', what each answers and
// broadcasts as event 72, the queues (five and five running, one write
// per thing, a newer write replacing a queued one), deleted things, the
// start-up conversion of stored booleans and the requests it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "com_fixture.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "app/vocab.h"
#include "content/propdata.h"
#include "core/calendar.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/record.h"
#include "engine/comdb.h"
#include "engine/comprop.h"
#include "engine/compropsrv.h"
#include "engine/engine.h"

namespace compropsrv_test {

// Sends property requests over the bus within one process and checks the answers, the broadcasts
// and the rows left in the base. request() turns a Req into bytes, ask() sends them with the
// address of a heap-allocated Answer, and heard() fills that Answer when the server replies.
// Changes arrive by a second path: catcher() is registered as a bus module and collects the
// entries in gUpdates. Queued work advances through turn() or pump(), so what a test checks before
// its first pump is the state right after sending. begin() has to run before the first request.
constexpr uint32_t kClip = CP_FOURCC("clip"), kMark = CP_FOURCC("mark");
// The properties are picked for their different value forms: TAGS takes a length-prefixed text,
// DESC a zero-terminated one, MOTY a four-byte number and LOCK one byte. LOCK also depends on the
// thing's type: on a clip it is built in, on a marker it is a free value with a row of its own.
constexpr uint32_t kTags = CP_FOURCC("TAGS"), kDesc = CP_FOURCC("DESC"), kMoty = CP_FOURCC("MOTY"),
                   kLock = CP_FOURCC("LOCK"), kName = CP_FOURCC("NAME");
// Record type that holds the free values, one row per value; its FROM field names the thing, which
// is what rows() counts by.
constexpr uint32_t kPLNK = CP_FOURCC("PLNK");
constexpr uint32_t kCatcher = CP_FOURCC("tprp");
// Size of an answer's fixed part. An answer of exactly this size carries no value.
constexpr size_t kPropSize = KELD_COM_PROP_DATA_SIZE;

// What became of one request.
struct Answer {
    // Counts the calls of heard(), so a request answered twice is caught as well as one never
    // answered.
    int count = 0;
    uint32_t code = 0;
    KELD_COM_PROP_INFO info{};
    Bytes value;
    size_t size = 0;
};
// The refcon is the address of the Answer that ask() allocated, so that object must stay in place
// until the last possible reply.
void heard(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *a = reinterpret_cast<Answer *>(refcon);
    a->count++;
    a->code = code;
    a->size = data ? size : 0;
    a->value.clear();
    // Data shorter than the fixed part leaves info as it was, which is all zero on a first answer.
    // Tests for such replies therefore look at size and not at info.
    if (data && size >= sizeof a->info) {
        memcpy(&a->info, data, sizeof a->info);
        const auto *p = static_cast<const uint8_t *>(data);
        // Whatever follows the fixed part is the value, so info.size can be checked against the
        // bytes that really came.
        a->value.assign(p + sizeof a->info, p + size);
    }
}

// Entries of all events in the order heard. gBroadcasts counts the events themselves, because one
// event may carry several entries and the two numbers then differ.
std::vector<KELD_PROP_UPDATE> gUpdates;
int gBroadcasts;
int32_t catcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || code != KELDCOM_EVENT_PROPERTY || !data) return 0;
    gBroadcasts++;
    // The bound is on the end of an entry, so a trailing piece shorter than one entry is never
    // read.
    for (uint32_t at = 0; at + sizeof(KELD_PROP_UPDATE) <= size; at += sizeof(KELD_PROP_UPDATE)) {
        KELD_PROP_UPDATE u;
        // Copied out because the event's bytes come as a plain pointer with no promise of
        // alignment.
        memcpy(&u, static_cast<uint8_t *>(data) + at, sizeof u);
        gUpdates.push_back(u);
    }
    return 0;
}

// Length byte first, then the characters: "news" becomes 4, n, e, w, s. The length is cut to one
// byte, so callers must stay within 255 characters.
Bytes pstr(const std::string &s)
{
    Bytes b{uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
// The closing zero is part of the value and counts in its size: "short" makes six bytes.
Bytes cstr(const std::string &s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// Tests name only the fields that matter to them; the rest describe job 1 on clip 100 with no
// property, name or value. Designated initialisers must follow the order declared here, so a moved
// field breaks the calls below.
struct Req {
    uint32_t thing = 100, type = kClip, property = 0, valueId = 0, kind = 0, flags = 0;
    const char *name = "";
    Bytes value = {};
    uint32_t job = 1;
};
// Lays out the fixed structure followed directly by the value's bytes. The size field is taken
// from the value, so the result is consistent; a test that wants a malformed request alters the
// bytes afterwards.
Bytes request(const Req &r)
{
    KELD_COM_PROP_REQUEST q{};
    // The abort test repeats this client number together with a job number to pick out one queued
    // request.
    q.client = 7;
    q.job = r.job;
    q.info.flags = r.flags;
    q.info.thing = r.thing;
    q.info.thingType = r.type;
    q.info.valueId = r.valueId;
    q.info.property = r.property;
    q.info.kind = r.kind;
    STR_C2P(r.name, q.info.name);
    q.info.size = uint32_t(r.value.size());
    Bytes b(reinterpret_cast<uint8_t *>(&q), reinterpret_cast<uint8_t *>(&q) + sizeof q);
    b.insert(b.end(), r.value.begin(), r.value.end());
    return b;
}

struct PropServer : ComEngine {
    // Held as pointers because the bus keeps the address of each Answer while its request is
    // pending; objects stored directly in the vector would move when it grows.
    std::vector<Answer *> answers;

    void SetUp() override
    {
        ComEngine::SetUp();
        _KELD_APPL_RESET();
        CP_RES_RESET();
        ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
        _DTU_INIT();
        gUpdates.clear();
        gBroadcasts = 0;
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDREM_ENG, nullptr);
        KELDCOM_REGISTER();
    }
    void TearDown() override
    {
        // The engine stops before the Answers are deleted: a stopping property server answers the
        // jobs it still holds, and heard() then writes into them.
        KELDCOM_KILL();
        // The deletion test puts its own table in this slot. Without restoring it, later tests
        // would go on calling that test's function.
        gKELDCOM_MODULES[KELDCOM_MOD_FINDER] = gcKELDCOM_MODULE_LIST[KELDCOM_MOD_FINDER];
        KELDREM_KILL();
        _KELD_VOCAB_RESET();
        _KELD_APPL_RESET();
        for (Answer *a : answers) delete a;
        ComEngine::TearDown();
        CP_RES_RESET();
    }
    void begin()
    {
        start();
        // Work left by the start gets its turns before the server is asked whether it is ready.
        pump();
        ASSERT_EQ(KELDACM_IMC_REGISTER_MODULE_EXT(kCatcher, catcher, 0, 0, 0, 0, 0), 1);
        KELD_COM_PROP_SRV_STATUS s;
        ASSERT_EQ(_KELD_COM_PROP_SRV_STATUS(&s), 1);
        ASSERT_TRUE(s.ready);
        TEST_FILED_MESSAGES();
    }
    // One turn: base jobs and one pass of deferred calls.
    void turn()
    {
        // The queue test calls turn() directly to look at the running counts between turns; the
        // other tests go through pump().
        _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
        _CP_ASYNC_TASKS();
    }
    void pump()
    {
        // A fixed number of turns and no waiting for a condition: a request that is still open
        // afterwards shows up in done() as a count of 0.
        for (int i = 0; i < 200; i++) turn();
    }
    // Sends without pumping, so a queued request comes back with count 0 while a refused one may
    // already be answered. The Answer is stored before the send because the reply can arrive
    // inside it. The returned reference stays valid until TearDown.
    Answer &ask(uint32_t code, const Bytes &payload)
    {
        auto *a = new Answer;
        answers.push_back(a);
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, code, payload.data(), uint32_t(payload.size()), heard,
                                   reinterpret_cast<uintptr_t>(a), 0),
                  1);
        return *a;
    }
    Answer &set(const Req &r) { return ask(KELD_COM_PROP_SET_REQ, request(r)); }
    Answer &get(const Req &r) { return ask(KELD_COM_PROP_GET_REQ, request(r)); }
    // Runs the turns even when the answer is already there, so broadcasts that follow the answer
    // have arrived too when it returns.
    Answer &done(Answer &a)
    {
        pump();
        EXPECT_EQ(a.count, 1);
        return a;
    }
    KELD_COM_PROP_SRV_STATUS status()
    {
        KELD_COM_PROP_SRV_STATUS s{};
        EXPECT_EQ(_KELD_COM_PROP_SRV_STATUS(&s), 1);
        return s;
    }
    // Counts in the base itself and not through the server, which makes it an independent check of
    // what was stored. A cursor that could not be made counts as 0 rows.
    static uint32_t rows(uint32_t thing)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kPLNK, nullptr, CP_FOURCC("FROM"), &thing, NTM_CURS_F_RAW);
        const uint32_t n = c ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
        NTM_CURS_DISPOSE(&c);
        return n;
    }
    // Puts a clip with a chosen id straight into the base, because built-in properties are read
    // from and written to the clip's own record.
    static void clip(uint32_t id, uint32_t flags)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        ASSERT_TRUE(c && NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), 0, flags);
        const Bytes name = pstr("Clip");
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, name.data(), 0, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static uint32_t clipFlags(uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("CLIP"), nullptr, id, NTM_CURS_F_RAW);
        const uint8_t *p = c ? NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("FLAG"), 0) : nullptr;
        // A missing clip or field gives all bits set, which cannot be mistaken for a clip whose
        // flags are 0.
        const uint32_t f = p ? NTM_GET<uint32_t>(p) : 0xFFFFFFFF;
        NTM_CURS_DISPOSE(&c);
        return f;
    }
};

// Numbers travel with their high byte first: 7 is sent as 0, 0, 0, 7 and is expected back in the
// same form.
Bytes ul(uint32_t v)
{
    Bytes b(4);
    CORE_PUT_BE32(b.data(), v);
    return b;
}

// A free value: added, read back, changed, left alone when equal, removed;
// each change broadcast once with its entry, an unchanged one not at all.
TEST_F(PropServer, FreeValuesAnswerAndBroadcastEachChange)
{
    begin();
    struct Step {
        const char *what;
        uint32_t property;
        Bytes value;
        uint32_t code;
        uint32_t change;   // 0: nothing broadcast
    };
    // The rows build on one another, so their order matters: "NEWS" is compared with the stored
    // "news", the first removal needs "sport" to be there, and the second needs it gone. Texts
    // equal but for case count as unchanged, while an equal number is still written and broadcast.
    const Step steps[] = {
        {"added", kTags, pstr("news"), KELD_COM_PROP_ANS_SET, KELD_PROP_CHANGE_ADDED},
        {"same text, other case: unchanged", kTags, pstr("NEWS"), KELD_COM_PROP_ANS_SET, 0},
        {"changed", kTags, pstr("sport"), KELD_COM_PROP_ANS_SET, KELD_PROP_CHANGE_CHANGED},
        {"number added", kMoty, ul(7), KELD_COM_PROP_ANS_SET, KELD_PROP_CHANGE_ADDED},
        {"same number: written again", kMoty, ul(7), KELD_COM_PROP_ANS_SET, KELD_PROP_CHANGE_CHANGED},
        {"removed", kTags, {}, KELD_COM_PROP_ANS_REMOVED, KELD_PROP_CHANGE_REMOVED},
        {"nothing to remove", kTags, {}, KELD_COM_PROP_ANS_REMOVED, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Emptied for each step so that the count below belongs to this step alone.
        gUpdates.clear();
        Answer &a = done(set({.property = s.property, .value = s.value}));
        EXPECT_EQ(a.code, s.code);
        // A set echoes the value behind the fixed part, four bytes more for the number and five
        // for "news"; a removal has nothing to echo.
        ASSERT_EQ(a.size, s.code == KELD_COM_PROP_ANS_REMOVED ? kPropSize : kPropSize + s.value.size());
        EXPECT_EQ(a.info.property, s.property);
        EXPECT_EQ(a.info.size, a.value.size());
        ASSERT_EQ(gUpdates.size(), s.change ? 1u : 0u);
        if (s.change) {
            const KELD_PROP_UPDATE &u = gUpdates[0];
            EXPECT_EQ(u.change, s.change);
            EXPECT_EQ(u.thing, 100u);
            EXPECT_EQ(u.thingType, kClip);
            EXPECT_EQ(u.property, s.property);
            // After a removal there is no row left to point at, so the entry carries 0 where the
            // others carry the id given in the answer.
            EXPECT_EQ(u.valueId, s.change == KELD_PROP_CHANGE_REMOVED ? 0 : a.info.valueId);
            // The requests leave kind at 0, so the kind heard here was supplied by the server and
            // not by the sender.
            EXPECT_EQ(u.kind, s.property == kTags ? KELD_PROP_KIND_STRG : KELD_PROP_KIND_UL);
            EXPECT_EQ(u.flags, s.property == kTags ? KELD_PROP_DEF_F_INDEXED : 0u);
        }
    }
    EXPECT_EQ(rows(100), 1u);   // the number
    Answer &g = done(get({.property = kMoty}));
    EXPECT_EQ(g.code, KELD_COM_PROP_ANS_VALUE);
    EXPECT_EQ(g.value, ul(7));
    EXPECT_EQ(text(g.info.index), "7");
    EXPECT_EQ(text(g.info.name), "MOS Object Type");
    EXPECT_NE(g.info.valueId, 0u);
    // By value id alone: the same row, its definition found from it.
    Answer &byId = done(get({.valueId = g.info.valueId}));
    EXPECT_EQ(byId.code, KELD_COM_PROP_ANS_VALUE);
    EXPECT_EQ(byId.info.property, kMoty);
    EXPECT_EQ(byId.value, ul(7));
    // By name, ignoring case.
    EXPECT_EQ(done(get({.name = "mos object TYPE"})).value, ul(7));
    // A defined property without a value and a name without a definition get the same answer, so a
    // reader cannot tell them apart by the code.
    EXPECT_EQ(done(get({.property = kTags})).code, KELD_COM_PROP_ANS_NO_VALUE);
    EXPECT_EQ(done(get({.name = "No Such Property"})).code, KELD_COM_PROP_ANS_NO_VALUE);
}

// A long text: the container holds it, a get with flag 1 the index only.
TEST_F(PropServer, LongTextsLiveInTheContainer)
{
    begin();
    // Longer than the 255 characters a length-prefixed index text can hold, so the index alone
    // could not give the value back.
    const std::string longText(300, 'a');
    // The control character after the x is dropped on the way in: 302 characters are sent, 301 are
    // stored and echoed, each time with a closing zero.
    Answer &s = done(set({.property = kDesc, .value = cstr("x\x07" + longText)}));
    ASSERT_EQ(s.code, KELD_COM_PROP_ANS_SET);
    EXPECT_EQ(s.value, cstr("x" + longText));   // cleaned
    Answer &whole = done(get({.property = kDesc}));
    EXPECT_EQ(whole.code, KELD_COM_PROP_ANS_VALUE);
    EXPECT_EQ(whole.value, cstr("x" + longText));
    // The index keeps the start of the text, here the x and 254 of the 300 letters.
    EXPECT_EQ(text(whole.info.index), ("x" + longText).substr(0, 255));
    Answer &index = done(get({.property = kDesc, .flags = KELD_COM_PROP_F_INDEX_ONLY}));
    EXPECT_EQ(index.code, KELD_COM_PROP_ANS_VALUE);
    // The size is 0 although a value exists; with this flag the index is the only part to read,
    // and it may be cut short.
    EXPECT_EQ(index.info.size, 0u);
    EXPECT_EQ(index.size, kPropSize);
    EXPECT_EQ(text(index.info.index), ("x" + longText).substr(0, 255));
    // Back to a short text: read from the index, the container emptied.
    ASSERT_EQ(done(set({.property = kDesc, .value = cstr("short")})).code, KELD_COM_PROP_ANS_SET);
    // A container still holding the long text, or a read that preferred it, would show here. The
    // row count below shows that the rewrite did not add a second row.
    EXPECT_EQ(done(get({.property = kDesc})).value, cstr("short"));
    EXPECT_EQ(rows(100), 1u);
}

// Texts converted to the definition's kind; one that does not convert is
// answered 103 and changes nothing.
TEST_F(PropServer, TextValuesConvertOrAreRefused)
{
    begin();
    // 'LOCK' is a free property of a marker.
    Answer &yes = done(set({.type = kMark, .property = kLock, .flags = KELD_COM_PROP_F_TEXT, .value = cstr("YES")}));
    ASSERT_EQ(yes.code, KELD_COM_PROP_ANS_SET);
    // The word is stored as one byte and its index is rewritten in the standard spelling, so "YES"
    // reads back as 1 with the index "Yes".
    EXPECT_EQ(yes.value, Bytes{1});
    EXPECT_EQ(text(yes.info.index), "Yes");
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kPLNK, nullptr, yes.info.valueId, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    // The compare key of a boolean is kept in the day part of the field, 1 for yes. Stored values
    // lacking this key are what the conversion at start looks for.
    const CPT key = NTM_GET<CPT>(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("NUMB"), 0));
    EXPECT_EQ(key.day, 1);
    NTM_CURS_DISPOSE(&c);
    gUpdates.clear();
    Answer &maybe = done(set({.type = kMark, .property = kLock, .flags = KELD_COM_PROP_F_TEXT, .value = cstr("maybe")}));
    EXPECT_EQ(maybe.code, KELD_COM_PROP_ANS_NOT_TEXT);
    EXPECT_EQ(maybe.size, kPropSize);
    EXPECT_TRUE(gUpdates.empty());
    // The refused text has not touched the earlier value, which is still yes.
    EXPECT_EQ(done(get({.type = kMark, .property = kLock})).value, Bytes{1});
}

// A name no definition has: defined with flag 0x400 (kind 'STRG' for a
// text), refused without it.
TEST_F(PropServer, PropertiesAreDefinedByName)
{
    begin();
    // Comes before the creating request on purpose: once "Mood" is defined, the same set would no
    // longer meet an unknown name.
    EXPECT_EQ(done(set({.name = "Mood", .value = pstr("calm")})).code, KELD_COM_PROP_ANS_SET_FAILED);
    // The request asks for a number kind but marks its value as text, and the text mark wins: the
    // new definition gets the text kind.
    Answer &made =
        done(set({.kind = KELD_PROP_KIND_UL, .flags = KELD_COM_PROP_F_CREATE | KELD_COM_PROP_F_TEXT, .name = "Mood",
                  .value = cstr("calm")}));
    ASSERT_EQ(made.code, KELD_COM_PROP_ANS_SET);
    EXPECT_EQ(made.info.kind, KELD_PROP_KIND_STRG);
    EXPECT_NE(made.info.property, 0u);
    uint8_t description[256];
    GET_IND_STRING(description, KELD_PROP_STR_SERVER, KELD_PROP_STR_MADE_BY_NAME);
    EXPECT_EQ(text(made.info.description), text(description));
    // Sent zero-terminated but read back with a length byte, because the value now has the form of
    // its definition's kind. The lookup ignores case.
    EXPECT_EQ(done(get({.name = "MOOD"})).value, pstr("calm"));
    EXPECT_EQ(KELD_COM_PROP_SRV_PROP_FLAVOR(made.info.property), KELD_PROP_KIND_STRG);
}

// Built-in 'LOCK' of a clip is bit 0x100 of its flags: setting it again
// writes nothing, yet answers 69 and broadcasts a change.
TEST_F(PropServer, BuiltInLockIsABitOfTheFlags)
{
    begin();
    // The extra bit 0x2 is there to show that changing the lock leaves the other flags alone:
    // 0x102 becomes 0x2 when unlocked, not 0.
    clip(100, 0x100 | 0x2);
    Answer &again = done(set({.property = kLock, .value = {1}}));
    EXPECT_EQ(again.code, KELD_COM_PROP_ANS_SET);
    EXPECT_EQ(again.value, Bytes{1});
    ASSERT_EQ(gUpdates.size(), 1u);
    EXPECT_EQ(gUpdates[0].change, KELD_PROP_CHANGE_CHANGED);
    EXPECT_EQ(gUpdates[0].property, kLock);
    EXPECT_EQ(clipFlags(100), 0x102u);
    EXPECT_EQ(done(set({.property = kLock, .value = {0}})).value, Bytes{0});
    EXPECT_EQ(clipFlags(100), 0x2u);
    // A built-in property lives only in the clip's record; a row here would be a second copy that
    // could disagree with it.
    EXPECT_EQ(rows(100), 0u);   // no free value made
    Answer &name = done(get({.property = kName}));
    EXPECT_EQ(name.code, KELD_COM_PROP_ANS_VALUE);
    EXPECT_EQ(name.value, pstr("Clip"));
    // Without a clip record there is nowhere to read from or write to: the get finds no value and
    // the set fails, where a free property would simply get a row.
    EXPECT_EQ(done(get({.thing = 999, .property = kName})).code, KELD_COM_PROP_ANS_NO_VALUE);
    EXPECT_EQ(done(set({.thing = 999, .property = kName, .value = pstr("x")})).code, KELD_COM_PROP_ANS_SET_FAILED);
}

// Clones copy the values whose definition has 0x400, without their key.
TEST_F(PropServer, ClonesCopyOnlyTheMarkedDefinitions)
{
    begin();
    ASSERT_EQ(done(set({.property = kTags, .value = pstr("news")})).code, KELD_COM_PROP_ANS_SET);
    ASSERT_EQ(done(set({.property = kMoty, .value = ul(9)})).code, KELD_COM_PROP_ANS_SET);
    gUpdates.clear();
    // A clone reuses the request's fields: thing and type name the source, while property carries
    // the target's id and kind the target's type.
    const auto clone = [&](uint32_t target) {
        return request({.thing = 100, .type = kClip, .property = target, .kind = kClip});
    };
    Answer &none = done(ask(KELD_COM_PROP_CLONE_REQ, clone(200)));
    EXPECT_EQ(none.code, KELD_COM_PROP_ANS_CLONED);
    EXPECT_EQ(rows(200), 0u);
    EXPECT_TRUE(gUpdates.empty());
    // Mark 'MOTY' as cloned, as an administrator would.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELDREM_BASE_ID, CP_FOURCC("PROP"), nullptr, kMoty, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    // The stored record is first copied into the cursor's selection, the flag is changed there,
    // and only the modify call writes it to the base.
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("FLAG"), 0, KELD_PROP_DEF_F_CLONED);
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    // The definition was changed directly in the base, so the server is stopped and started again
    // before it is asked to clone.
    KELD_COM_PROP_SRV_KILL();
    KELD_COM_PROP_SRV_INIT();
    Answer &one = done(ask(KELD_COM_PROP_CLONE_REQ, clone(200)));
    EXPECT_EQ(one.code, KELD_COM_PROP_ANS_CLONED);
    // Thing 100 has two values, but only the number's definition carries the mark, so the text
    // stays behind.
    EXPECT_EQ(rows(200), 1u);
    ASSERT_EQ(gUpdates.size(), 1u);
    EXPECT_EQ(gUpdates[0].change, KELD_PROP_CHANGE_ADDED);
    EXPECT_EQ(gUpdates[0].thing, 200u);
    EXPECT_EQ(gUpdates[0].property, kMoty);
    EXPECT_EQ(gUpdates[0].flags, KELD_PROP_DEF_F_CLONED);
    Answer &copy = done(get({.thing = 200, .property = kMoty}));
    EXPECT_EQ(copy.value, ul(9));
    c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kPLNK, nullptr, copy.info.valueId, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    // The value itself arrived, as the 9 above shows, but its compare key is left empty in the
    // copy.
    EXPECT_FALSE(NTM_CURS_FIELD_IS_FILLED(c, 0, CP_FOURCC("NUMB"), 0));
    NTM_CURS_DISPOSE(&c);
}

// Event 3340: every value of the deleted thing goes, one entry each.
TEST_F(PropServer, DeletedThingsLoseTheirValues)
{
    begin();
    for (uint32_t p : {kTags, kMoty, kDesc})
        ASSERT_EQ(done(set({.property = p, .value = p == kMoty ? ul(1) : p == kTags ? pstr("t") : cstr("d")})).code,
                  KELD_COM_PROP_ANS_SET);
    // A second thing with a value of the same property; it must survive, which shows that the
    // deletion goes by thing.
    ASSERT_EQ(done(set({.thing = 101, .property = kTags, .value = pstr("kept")})).code, KELD_COM_PROP_ANS_SET);
    gUpdates.clear();
    gBroadcasts = 0;
    // The word index hears the same entries as the stations.
    static std::vector<KELD_PROP_UPDATE> indexed;
    indexed.clear();
    // Static because the engine's table keeps a pointer to it until TearDown, after this function
    // has returned.
    static const KELDCOM_MODULE finder = {
        "word index", nullptr, nullptr, nullptr,
        [](const KELD_PROP_UPDATE *e, uint32_t n) { indexed.assign(e, e + n); },
    };
    gKELDCOM_MODULES[KELDCOM_MOD_FINDER] = &finder;
    const Bytes event = COM_BE32S({1, 0, 100, kClip});
    KELDACM_IMC_BROADCAST_EVENT(KELDCOM_EVENT_THINGS_DELETED, event.data(), uint32_t(event.size()), 0);
    pump();
    EXPECT_EQ(rows(100), 0u);
    EXPECT_EQ(rows(101), 1u);
    // Three values went, but in one event: the entries are gathered before they are sent.
    EXPECT_EQ(gBroadcasts, 1);
    ASSERT_EQ(gUpdates.size(), 3u);
    ASSERT_EQ(indexed.size(), gUpdates.size());
    EXPECT_EQ(memcmp(indexed.data(), gUpdates.data(), indexed.size() * sizeof indexed[0]), 0);
    for (const KELD_PROP_UPDATE &u : gUpdates) {
        // A change code of its own, not the one for a removed value. The flags are 0 too, even for
        // the indexed TAGS.
        EXPECT_EQ(u.change, KELD_PROP_CHANGE_THING_DELETED);
        EXPECT_EQ(u.thing, 100u);
        EXPECT_EQ(u.valueId, 0u);
        EXPECT_EQ(u.flags, 0u);
    }
}

// Requests that do not hold what they say are answered with the failure
// of their code at once, and nothing is queued.
TEST_F(PropServer, MalformedRequestsFailAtOnce)
{
    begin();
    // The size field says four bytes, the length byte and "abc", but after the cut only three
    // follow.
    Bytes shortValue = request({.property = kTags, .value = pstr("abc")});
    shortValue.pop_back();
    Bytes longValue = request({.property = kTags, .value = pstr("abc")});
    longValue.push_back(0);
    Bytes longName = request({.property = kTags, .value = pstr("abc")});
    // This byte is the name's length: the name follows the seven four-byte numbers at the start of
    // the info, which is where the 28 comes from.
    longName[KELD_COM_PROP_HEAD_SIZE + 28] = 64;
    Bytes shortGet = request({.property = kTags});
    shortGet.pop_back();
    // A clone request ends with its fixed part, so a single extra byte is enough to refuse it.
    Bytes longClone = request({.property = 200, .kind = kClip});
    longClone.push_back(0);
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
        uint32_t answer;
    };
    const Case cases[] = {
        {"68 value beyond its bytes", KELD_COM_PROP_SET_REQ, shortValue, KELD_COM_PROP_ANS_SET_FAILED},
        {"68 bytes beyond its value", KELD_COM_PROP_SET_REQ, longValue, KELD_COM_PROP_ANS_SET_FAILED},
        {"68 name longer than its field", KELD_COM_PROP_SET_REQ, longName, KELD_COM_PROP_ANS_SET_FAILED},
        {"61 one byte short", KELD_COM_PROP_GET_REQ, shortGet, KELD_COM_PROP_ANS_GET_FAILED},
        {"81 one byte long", KELD_COM_PROP_CLONE_REQ, longClone, KELD_COM_PROP_ANS_CLONE_FAILED},
        {"68 header only", KELD_COM_PROP_SET_REQ, Bytes(8, 0), KELD_COM_PROP_ANS_SET_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer &a = ask(c.code, c.payload);
        // Checked without a pump, which proves that the answer came during the send and not from a
        // later turn.
        EXPECT_EQ(a.count, 1);
        EXPECT_EQ(a.code, c.answer);
        // Not even the fixed part comes back, unlike a text that does not convert, whose answer
        // still has it.
        EXPECT_EQ(a.size, 0u);
        KELD_COM_PROP_SRV_STATUS s = status();
        EXPECT_EQ(s.queuedReads + s.queuedWrites + s.runningReads + s.runningWrites, 0u);
    }
    TEST_FILED_MESSAGES();
    // Turns are run once more so that a write wrongly accepted would have time to reach the base
    // before the rows are counted.
    pump();
    EXPECT_EQ(rows(100), 0u);
}

// Two sets of one property queued behind a running write of the thing:
// the first is answered 69 without a value at once, only the second is
// written. An abort drops a queued job of the station.
TEST_F(PropServer, NewerWritesReplaceQueuedOnes)
{
    begin();
    // The first write of an idle thing starts at once and holds back the later writes of that
    // thing. That keeps the next two in the queue, where one can replace the other.
    Answer &running = set({.property = kMoty, .value = ul(1), .job = 1});
    Answer &first = set({.property = kTags, .value = pstr("first"), .job = 2});
    Answer &second = set({.property = kTags, .value = pstr("second"), .job = 3});
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.code, KELD_COM_PROP_ANS_SET);
    // Only the fixed part, with no echoed value: the sender is told the set succeeded, though
    // "first" itself is never stored.
    EXPECT_EQ(first.size, kPropSize);
    EXPECT_EQ(second.count, 0);
    Answer &dropped = set({.thing = 100, .property = kDesc, .value = cstr("gone"), .job = 4});
    // The 7 is the client that request() fills in and the 4 is the job of the DESC set just above;
    // together they select that request and leave the others queued.
    const uint32_t head[2] = {7, 4};   // the station's client and job ids
    Answer &abort = ask(KELD_COM_PROP_ABORT_REQ, Bytes(reinterpret_cast<const uint8_t *>(head),
                                                       reinterpret_cast<const uint8_t *>(head) + sizeof head));
    // Both answered 0, which the bus hands back as the request's code.
    EXPECT_EQ(dropped.count, 1);
    EXPECT_EQ(dropped.code, KELD_COM_PROP_SET_REQ);
    EXPECT_EQ(abort.code, KELD_COM_PROP_ABORT_REQ);
    pump();
    EXPECT_EQ(running.code, KELD_COM_PROP_ANS_SET);
    EXPECT_EQ(second.code, KELD_COM_PROP_ANS_SET);
    EXPECT_EQ(done(get({.property = kTags})).value, pstr("second"));
    EXPECT_EQ(done(get({.property = kDesc})).code, KELD_COM_PROP_ANS_NO_VALUE);
    // Had the replaced text been written as well, there would be two entries for this property.
    size_t tagUpdates = 0;
    for (const KELD_PROP_UPDATE &u : gUpdates) tagUpdates += u.property == kTags;
    EXPECT_EQ(tagUpdates, 1u);
}

// Ten sets of one thing run one at a time and a read of it waits for them;
// eleven sets of eleven things run five at a time.
TEST_F(PropServer, WritesOfAThingRunOneAtATimeFiveThingsAtOnce)
{
    begin();
    // All different, because a second queued write of the same property would replace the first
    // and the counts below would not add up.
    const uint32_t props[] = {kTags,
                              kMoty,
                              kDesc,
                              CP_FOURCC("TITL"),
                              CP_FOURCC("ARTI"),
                              CP_FOURCC("AUTH"),
                              CP_FOURCC("ALBU"),
                              CP_FOURCC("MCLS"),
                              CP_FOURCC("FEED"),
                              CP_FOURCC("EDIT")};
    std::vector<Answer *> sets;
    for (uint32_t p : props) {
        const Bytes v = p == kMoty ? ul(3) : p == kDesc ? cstr("v") : pstr("v");
        sets.push_back(&set({.thing = 5, .property = p, .value = v}));
    }
    Answer &read = get({.thing = 5, .property = kTags});
    KELD_COM_PROP_SRV_STATUS s = status();
    // Ten writes sent and no turn run yet: one is running and nine wait. The read is not started
    // either, as it has to see the result of the writes before it.
    EXPECT_EQ(s.runningWrites, 1u);
    EXPECT_EQ(s.queuedWrites, 9u);
    EXPECT_EQ(s.runningReads, 0u);
    for (int i = 0; i < 200 && read.count == 0; i++) {
        turn();
        s = status();
        ASSERT_LE(s.runningWrites, 1u);
        size_t answered = 0;
        for (Answer *a : sets) answered += a->count;
        // The read may start only when all ten writes are answered. The turn that answers it is
        // left out, because by then it is no longer counted as running.
        if (read.count == 0) { EXPECT_EQ(s.runningReads, answered < sets.size() ? 0u : 1u); }
    }
    for (Answer *a : sets) EXPECT_EQ(a->code, KELD_COM_PROP_ANS_SET);
    EXPECT_EQ(read.value, pstr("v"));

    std::vector<Answer *> many;
    // Each write has its own thing, so only the overall limit holds them back: of eleven, five run
    // and six wait.
    for (uint32_t thing = 1000; thing < 1011; thing++) many.push_back(&set({.thing = thing, .property = kTags, .value = pstr("w")}));
    s = status();
    EXPECT_EQ(s.runningWrites, KELD_COM_PROP_SRV_MAX_RUNNING);
    EXPECT_EQ(s.queuedWrites, 6u);
    pump();
    for (Answer *a : many) EXPECT_EQ(a->code, KELD_COM_PROP_ANS_SET);
    s = status();
    // Pending updates are counted too, so the changes have been broadcast and not just written.
    EXPECT_EQ(s.runningWrites + s.queuedWrites + s.pendingUpdates, 0u);
}

// Stored booleans without a compare key are given one by their text at
// the next start.
TEST_F(PropServer, StoredBooleansAreConvertedAtStart)
{
    begin();
    ASSERT_EQ(done(set({.type = kMark, .property = kLock, .value = {1}})).code, KELD_COM_PROP_ANS_SET);
    ASSERT_EQ(done(set({.thing = 101, .type = kMark, .property = kLock, .value = {1}})).code, KELD_COM_PROP_ANS_SET);
    // As an older release left them: a text, no key.
    NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, kPLNK, nullptr, CP_FOURCC("PROP"), &kLock,
                                        NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NTM_CURS_RECORD_COUNT(c, 0), 2u);
    ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1));
    for (uint32_t i = 0; i < 2; i++) {
        // The whole 256-byte field is written, zeros included, so nothing of the earlier index
        // text is left behind the new one.
        uint8_t index[256] = {};
        // Which of the two things comes first in the cursor is not assumed. The first record gets
        // "YES", the other "nein", and yesThing below remembers whose record the first one was.
        const Bytes t = pstr(NTM_CURS_RECORD_GET_ID(c, 1, i) == NTM_CURS_RECORD_GET_ID(c, 0, 0) ? "YES" : "nein");
        memcpy(index, t.data(), t.size());
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("IDXx"), i, index, 256, NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
        // Writing no data empties the compare key, which puts the row into the state the
        // conversion has to find.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NUMB"), i, nullptr, 0, NTM_CURS_SET_QUIET);
    }
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    const uint32_t yesThing = NTM_GET<uint32_t>(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("FROM"), 0));
    NTM_CURS_DISPOSE(&c);
    // A smart-bin filter on the boolean with its two values as texts.
    NTM_CURS *f = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("FLTR"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    ASSERT_TRUE(f && NTM_CURS_SELECTION_CREATE(f, 1, 1));
    NTM_CURS_FIELD_SET_BY_VAL(f, 1, CP_FOURCC("PROP"), 0, kLock);
    for (const auto &[field, word] : {std::pair{CP_FOURCC("FROM"), "yes"}, std::pair{CP_FOURCC("TO  "), "No"}}) {
        uint8_t v[64] = {};
        const Bytes t = pstr(word);
        memcpy(v, t.data(), t.size());
        // Lies well behind the three letters of the text, so a conversion that only overwrote the
        // start of the field would leave it and fail the comparison below.
        v[40] = 0x5A;   // left behind by an older release
        NTM_CURS_FIELD_SET_EXTENDED(f, 1, field, 0, v, sizeof v, NTM_CURS_SET_QUIET | NTM_CURS_SET_RAW_SIZE);
    }
    ASSERT_EQ(NTM_CURS_SELECTION_INSERT(f, 1), 1);
    const uint32_t filter = NTM_CURS_RECORD_GET_ID(f, 1, 0);
    NTM_CURS_DISPOSE(&f);
    // The conversion belongs to the server's start, so a stop and a start are enough to run it on
    // the rows prepared above.
    KELD_COM_PROP_SRV_KILL();
    KELD_COM_PROP_SRV_INIT();
    f = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("FLTR"), nullptr, filter, NTM_CURS_F_RAW);
    ASSERT_NE(f, nullptr);
    for (const auto &[field, want] : {std::pair{CP_FOURCC("FROM"), 1}, std::pair{CP_FOURCC("TO  "), 0}}) {
        SCOPED_TRACE(field);
        // All 64 bytes are compared: "yes" has to become a 1 followed by 63 zeros, and "No" 64
        // zeros.
        Bytes expect(64, 0);
        expect[0] = uint8_t(want);
        const uint8_t *v = NTM_CURS_FIELD_GET_PTR(f, 0, field, 0);
        EXPECT_EQ(Bytes(v, v + 64), expect);
    }
    NTM_CURS_DISPOSE(&f);
    for (uint32_t thing : {100u, 101u}) {
        SCOPED_TRACE(thing);
        Answer &a = done(get({.thing = thing, .type = kMark, .property = kLock}));
        // The expected value follows the record and not the thing's number: the thing that was
        // given "YES" reads as yes, and "nein" reads as no.
        const uint8_t want = thing == yesThing ? 1 : 0;
        EXPECT_EQ(a.value, Bytes{want});
        EXPECT_EQ(text(a.info.index), want ? "Yes" : "No");
    }
}

// A request of a peer of the other byte order: the hook's conversion
// turns its numbers into ours and leaves texts and the value alone; the
// server then takes it as its own.
TEST_F(PropServer, RequestsOfTheOtherByteOrderAreConverted)
{
    begin();
    // The job number has four different bytes, so a missing or partial swap cannot go unnoticed as
    // it would with 0.
    const Bytes ours = request({.thing = 100, .property = kTags, .flags = KELD_COM_PROP_F_CREATE, .name = "Tags",
                                .value = pstr("news"), .job = 0x01020304});
    Bytes theirs = ours;
    // Reads four bytes, reverses them and puts them back, so 01 02 03 04 becomes 04 03 02 01
    // whatever the machine's own order is. The offsets skip the texts between 36 and 612 and the
    // value at the end.
    for (uint32_t at : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 28u, 32u, 612u})
        CORE_PUT_BE32(theirs.data() + at, __builtin_bswap32(CORE_GET_BE32(theirs.data() + at)));
    // Makes sure the two requests really differ; otherwise a hook that did nothing would pass the
    // comparison below.
    ASSERT_NE(theirs, ours);
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELD_COM_PROP_SET_REQ, theirs.data(), uint32_t(theirs.size()), 0, 0,
                               KELD_IMC_MODE_SWAP_REQUEST),
              1);
    EXPECT_EQ(theirs, ours);
    // An abort's two words; a payload too short for its layout stays as it came.
    const Bytes abortOurs = COM_BE32S({7, 9});
    Bytes abortTheirs = abortOurs;
    for (uint32_t at : {0u, 4u}) CORE_PUT_BE32(abortTheirs.data() + at, __builtin_bswap32(CORE_GET_BE32(abortTheirs.data() + at)));
    EXPECT_EQ(KELD_COM_PROP_SRV_SWIXEL(KELD_COM_PROP_ABORT_REQ, abortTheirs.data(), 8), 1);
    EXPECT_EQ(abortTheirs, abortOurs);
    Bytes shortGet(KELD_COM_PROP_REQUEST_SIZE - 1, 0xAB);
    EXPECT_EQ(KELD_COM_PROP_SRV_SWIXEL(KELD_COM_PROP_GET_REQ, shortGet.data(), uint32_t(shortGet.size())), 0);
    EXPECT_EQ(shortGet, Bytes(KELD_COM_PROP_REQUEST_SIZE - 1, 0xAB));
    EXPECT_EQ(done(ask(KELD_COM_PROP_SET_REQ, theirs)).value, pstr("news"));
    // Event 72 as a station of the other order receives it: the entries'
    // change, thing, type, property and value id (the byte-order helper's
    // layout; kind and flags are left to it).
    KELD_PROP_UPDATE u = {KELD_PROP_CHANGE_CHANGED, 100, kClip, kTags, 5, 0, 0};
    KELD_PROP_UPDATE other = u;
    for (uint32_t *w : {&other.change, &other.thing, &other.thingType, &other.property, &other.valueId})
        *w = __builtin_bswap32(*w);
    EXPECT_EQ(KELDCOM_IMC_HOOK(nullptr, KELDCOM_EVENT_PROPERTY, &other, sizeof other, 0, 0, KELD_IMC_MODE_SWAP_EVENT), 1);
    EXPECT_EQ(memcmp(&other, &u, sizeof u), 0);
}

// A stop answers every job it holds, running or queued, with its code's
// failure; the turns already scheduled find nothing after a restart.
TEST_F(PropServer, AStopAnswersEveryJobItHolds)
{
    begin();
    // No turn is run between these requests and the stop, so the server holds a running write, a
    // queued one and a read that waits for them.
    Answer &running = set({.thing = 5, .property = kTags, .value = pstr("a")});
    Answer &queued = set({.thing = 5, .property = kMoty, .value = ul(1)});
    Answer &read = get({.thing = 5, .property = kTags});
    KELD_COM_PROP_SRV_KILL();
    KELD_COM_PROP_SRV_INIT();
    // Sent to the restarted server while turns scheduled by the stopped one may still be pending.
    // Its single answer shows that those old turns do not touch the new job.
    Answer &after = set({.thing = 6, .property = kTags, .value = pstr("b")});
    pump();
    EXPECT_EQ(running.count, 1);
    EXPECT_EQ(running.code, KELD_COM_PROP_ANS_SET_FAILED);
    EXPECT_EQ(queued.code, KELD_COM_PROP_ANS_SET_FAILED);
    EXPECT_EQ(read.code, KELD_COM_PROP_ANS_GET_FAILED);
    EXPECT_EQ(after.count, 1);
    EXPECT_EQ(after.code, KELD_COM_PROP_ANS_SET);
    // A write answered as failed must not appear later, even though it was already running when
    // the server stopped.
    EXPECT_EQ(rows(5), 0u);
    TEST_FILED_MESSAGES();
}

// Where no server runs (a station), kinds come from the fixed definitions.
TEST(PropFlavor, StationsReadTheFixedDefinitions)
{
    // A plain test without the fixture: no engine is started, so the kinds cannot come from stored
    // definitions. A code for which no kind is found gives 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{CP_FOURCC("DURA"), KELD_PROP_KIND_DURA},
                                                   {CP_FOURCC("LOCK"), KELD_PROP_KIND_BOOL},
                                                   {CP_FOURCC("FLAG"), 0},
                                                   {CP_FOURCC("????"), 0}};
    for (const auto &[property, kind] : cases) EXPECT_EQ(KELD_COM_PROP_SRV_PROP_FLAVOR(property), kind);
}

}  // namespace compropsrv_test
