// The station's sequences against a 'mevm' hook of this process that
// answers as the event manager's server does: the requests' wire layout
// read back by python's struct, the template that keeps only its ids, the
// creation's hooks, the replies and event lists that fail their sizes,
// event 3330's lists and status changes in either byte order, and the
// failed control's notice and the force-unlock question.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/notice.h"
#include "core/strings.h"
#include "events/seqapi.h"
#include "events/seqrec.h"
#include "keld_paths.h"
#include "core/shell.h"
#include "support/support.h"

namespace {

// Bytes written at offsets, big-endian (the wire) or little-endian (a peer
// of the other order on this machine).
struct Wire {
    // Zero-filled and never grown by the writers, so a field left unset reads as 0, and n()
    // writing past the end throws from at().
    std::vector<uint8_t> b;
    bool big;
    Wire(size_t size, bool bigEndian = true) : b(size), big(bigEndian) {}
    // Writes the low `width` bytes of v. With v 0x1234 and width 2, big-endian gives 12 34 and
    // little-endian 34 12. Returning *this lets the field writes chain.
    Wire &n(uint32_t at, uint32_t v, int width)
    {
        for (int i = 0; i < width; i++) b.at(at + i) = uint8_t(v >> (8 * (big ? width - 1 - i : i)));
        return *this;
    }
    Wire &u32(uint32_t at, uint32_t v) { return n(at, v, 4); }
    Wire &u16(uint32_t at, uint16_t v) { return n(at, v, 2); }
    // A Pascal string: one length byte, then the characters without a terminator. The copy is
    // checked only at its first byte, so the caller keeps s within 255 characters and inside the
    // buffer.
    Wire &pstr(uint32_t at, const std::string &s)
    {
        b.at(at) = uint8_t(s.size());
        memcpy(&b.at(at + 1), s.data(), s.size());
        return *this;
    }
    // An event record at `at`: id, status, reference value and duration frame count.
    Wire &event(uint32_t at, uint32_t id, uint16_t status, uint32_t ref = 0, uint32_t frames = 0)
    {
        // Offsets are relative to the record. The duration begins at 172 and its frame count lies
        // 12 bytes into it, at 184; the rest of the record keeps its zeros.
        return u32(at, id).u16(at + 4, status).u32(at + 168, ref).u32(at + 172 + 12, frames);
    }
};

// The reply block of a server sequence, with `count` event records after it.
Wire block(uint32_t client, uint32_t server, uint16_t kind, uint32_t count, bool big = true)
{
    // The fixed block is 348 bytes and each event record 228, so two events start at 348 and 576.
    // The result at 52 stays 0, which reads as success, unless the hook fills it in.
    Wire w(KELDEVM_SEQ_REPLY_SIZE + count * KELDEVM_SEQ_EVT_INFO_SIZE, big);
    return w.u32(0, client).u32(4, server).u16(8, kind).u32(12, count);
}

// The bytes are a copy, so a test can read a request after the send has returned.
struct Sent {
    uint32_t code;
    std::vector<uint8_t> bytes;
};
std::vector<Sent> gSent;
int32_t gResult;                        // the answer's result to code 14 and 17
uint32_t gServerId;
std::vector<uint8_t> gReplyOverride;    // non-empty: answer these bytes instead

// One call of the owner's hook, flattened: a null record is kept as event id 0 and a null error as
// an empty string.
struct Heard {
    uint32_t id, code, count;
    uint32_t eventId;
    std::string error;
};
std::vector<Heard> gHeard;

// Of the records passed only the first one's id is kept; `count` tells how many were announced.
void ownerHook(uint32_t id, uint32_t code, const KELDEVM_SEQ_EVT_INFO *data, uint32_t count, const uint8_t *error,
               uintptr_t)
{
    gHeard.push_back({id, code, count, data ? data->eventId : 0, error ? STR_TEXT(error) : ""});
}

// As the server answers: the request's ids, a result and, for a failure, its text.
int32_t mevmHook(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    // Logged before any answer is chosen, so a request that gets an override or a failure still
    // shows up in gSent.
    gSent.push_back({code, std::vector<uint8_t>(p, p + size)});
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    // An override answers whatever code arrives, the close included, and bypasses gResult.
    if (!gReplyOverride.empty()) {
        KELDACM_IMC_REPLY(m, code, gReplyOverride.data(), uint32_t(gReplyOverride.size()), 0);
        return 1;
    }
    // The client's id is echoed from offset 0. A creation carries server id 0, so it is given
    // gServerId; the other requests get back the server id they sent at offset 4.
    Wire r = block(CORE_GET_BE32(p), code == KELDEVM_MSG_SEQ_NEW ? gServerId : CORE_GET_BE32(p + 4), 0, 0);
    const bool answers = code == KELDEVM_MSG_SEQ_NEW || code == KELDEVM_MSG_SEQ_CONTROL;
    // Only creation and control can fail here; with gResult set, an add, a property or a close
    // still succeeds.
    if (answers && gResult) r.u32(52, uint32_t(gResult)).pstr(56, "Event not found");
    // The added event's record sits inside the fixed block: 120 + 228 = 348, exactly its end, so
    // no record follows and the count stays 0.
    if (code == KELDEVM_MSG_SEQ_ADD_EVENT) r.event(120, 77, KELDEVM_SEQ_ST_NEW);
    KELDACM_IMC_REPLY(m, code, r.b.data(), uint32_t(r.b.size()), 0);
    return 1;
}

// Event 3330 as a station receives it from the server (in either order).
void deliver(const Wire &payload)
{
    const uint32_t size = uint32_t(KELDACM_IMC_EVENT_HEADER + payload.b.size());
    auto *packet = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC));
    // A fatal assertion leaves only this helper; the calling test carries on.
    ASSERT_NE(packet, nullptr);
    // The header is written in the payload's order, so the marker at offset 4 and the list behind
    // it agree on which order the packet is in.
    Wire head(KELDACM_IMC_EVENT_HEADER, payload.big);
    head.u32(0, KELDACM_EVENT_SEQUENCE_LIST).u16(4, KELDACM_IMC_NATIVE);
    memcpy(packet, head.b.data(), head.b.size());
    memcpy(packet + head.b.size(), payload.b.data(), payload.b.size());
    // Taken, the packet is the bus's.
    if (!_KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, packet, size)) MEM_DISPOSE_PTR(&packet);
}

size_t count(const std::string &text, const std::string &what)
{
    // The search resumes one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

uint8_t gNoticeSeconds;
std::string gNotice;
int gAsked;
int32_t gAnswer;

// Each test starts with an empty bus, no sequences and the hook above as the event manager. The
// handlers are plain function pointers, so what they see goes to the globals, which are cleared
// here as well.
struct Sequences : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        _KELDEVM_SEQ_RESET();
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
        gSent.clear();
        gHeard.clear();
        gResult = 0;
        // 0x5000 is the 20480 that the expected request texts show as w4.
        gServerId = 0x5000;
        gReplyOverride.clear();
        gNotice.clear();
        gNoticeSeconds = 0;
        gAsked = 0;
        gAnswer = 1;
        gCP_NOTICE_HANDLERS.message = [](const uint8_t *text, uint32_t seconds) {
            gNotice = STR_TEXT(text);
            gNoticeSeconds = uint8_t(seconds);
        };
        // The comma expression counts the question first and then returns the answer the test
        // chose.
        gKELD_APPL_UI.askQuestion = [](const uint8_t *, uint32_t, int32_t) { return ++gAsked, gAnswer; };
        // Registered after the bus is reset and before a test body runs, since creating a sequence
        // already needs an answer.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, mevmHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        // Sequences go before the bus and the core last, the reverse of SetUp. The handlers,
        // modifiers and flags are process-wide, so a held Option key would otherwise carry over
        // into the next test.
        _KELDEVM_SEQ_RESET();
        _KELDACM_IMC_RESET();
        gCP_NOTICE_HANDLERS.message = nullptr;
        gKELD_APPL_UI.askQuestion = nullptr;
        gMACOS->modifiers = 0;
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
    // Creates a sequence and forgets the traffic that took, so a test's logs begin with its own
    // first call.
    static uint32_t made()
    {
        const uint32_t id = KELDEVM_SEQ_NEW(0, 0, 0, ownerHook, 0, TEST_PSTR("Ingest 1"));
        gSent.clear();
        gHeard.clear();
        return id;
    }
    // Expects exactly one request since the last clear and takes it. The log is emptied even when
    // the count is wrong, so one extra request does not fail the checks after it; with none, an
    // empty Sent comes back.
    static Sent only()
    {
        EXPECT_EQ(gSent.size(), 1u);
        Sent s = gSent.empty() ? Sent{} : gSent.back();
        gSent.clear();
        return s;
    }
    // Hands over the codes and clears the log, so event ids and error texts have to be read from
    // gHeard before this is called.
    static std::vector<uint32_t> codes()
    {
        std::vector<uint32_t> c;
        for (const Heard &h : gHeard) c.push_back(h.code);
        gHeard.clear();
        return c;
    }
};

KELD_MATERIAL_SPEC spec(uint32_t kind, const char *name)
{
    KELD_MATERIAL_SPEC s{};
    s.kind = kind;
    STR_C2P(name, s.name);
    return s;
}

}  // namespace

// Codes 14 to 19 as sent, read back from the layout's offsets by python.
TEST_F(Sequences, RequestsMatchTheLayoutAnotherDecoderReads)
{
    // The three numbers land in different words: 5 in w32, the flag in w16 as 32 and 7 in w12. The
    // id is 1 because SetUp cleared the sequences.
    const uint32_t id = KELDEVM_SEQ_NEW(5, KELDEVM_SEQ_F_AUTO_CLOSE, 7, ownerHook, 0, TEST_PSTR("Ingest 1"));
    ASSERT_EQ(id, 1u);
    const KELD_MATERIAL_SPEC specs[2] = {spec(KELD_MATERIAL_KIND_STORAGE, "Tape 12"),
                                         spec(KELD_MATERIAL_KIND_FILE, "Clip B")};
    CPD d{};
    d.frames = 4;
    d.seconds = 3;
    d.minutes = 2;
    d.hours = 1;
    d.days = 1;
    d.frameCount = 93829;
    // A property's value is passed as an untyped pointer, and the property decides how much is
    // read: 16 bits for this one, 32 for the ingest id, a CPT for the start time, two words for
    // the source words.
    const uint16_t on = 1;
    const uint32_t ingest = 0x1234;
    const CPT at{10, 20, 30, 12, 160000};
    // The top bits are set on purpose: the decoder prints words as signed, so 0xAAAA0001 is
    // expected as -1431699455.
    const uint32_t words[2] = {0xAAAA0001, 0xBBBB0002};
    // Command 9 reads a float and command 10 a 16-bit integer, yet both travel in the same float
    // field: 1.5 goes as 1.5 and -3 as -3.0.
    const float speed = 1.5f;
    const int16_t steps = -3;
    const struct {
        const char *name;
        // A plain function pointer, so the lambdas cannot capture; what a case needs from the test
        // comes in through a, b and c.
        int32_t (*call)(uint32_t id, const void *a, const void *b, const void *c);
        const void *a, *b, *c;
        const char *want;
    } cases[] = {
        {"add_head", [](uint32_t i, const void *s, const void *dur, const void *) {
             // Flags 4 go out as 20: the call sets a further 16 here, where a duration and a
             // material are given, while add_end with neither sends 0. Of the two specs only one
             // is counted, so only "Tape 12" follows.
             return KELDEVM_SEQ_ADD_EVENT(i, 1, TEST_PSTR("Take 1"), KELDEVM_SEQ_POS_HEAD, 4, 0x33,
                                          static_cast<const KELD_MATERIAL_SPEC *>(s), 1,
                                          static_cast<const CPD *>(dur), 0x44, 0x55);
         }, specs, &d, nullptr,
         "w0=1 w4=20480 w8=0 w12=20 w16=0 w20=1 w24=51 w28=1 w32=68 w36=85 w40=0 arg=0.0 name=Take 1 user= "
         "machine= dur=1:2:3:4+1/93829 time=0:0:0:0/0 spec=2:Tape 12"},
        {"add_end", [](uint32_t i, const void *, const void *, const void *) {
             // A null name goes as an empty one, and the end position as -1 in w16.
             return KELDEVM_SEQ_ADD_EVENT(i, 1, nullptr, KELDEVM_SEQ_POS_END, 0, 0, nullptr, 0, nullptr, 0, 0);
         }, nullptr, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=-1 w20=1 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"add_third", [](uint32_t i, const void *, const void *, const void *) {
             return KELDEVM_SEQ_ADD_EVENT(i, 1, TEST_PSTR("C"), 3, 0, 0, nullptr, 0, nullptr, 0, 0);
         }, nullptr, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=3 w20=1 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name=C user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"prop16", [](uint32_t i, const void *p, const void *, const void *) {
             // The last event is addressed as -1 in w20, and the 16-bit value is widened into w24.
             return KELDEVM_SEQ_SET_PROPERTY(i, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_PROP_ON_COMMAND, p, 0);
         }, &on, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=3 w20=-1 w24=1 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"prop16_value", [](uint32_t i, const void *, const void *, const void *) {
             // A null value pointer is accepted and sent as 0.
             return KELDEVM_SEQ_SET_PROPERTY(i, 9, KELDEVM_SEQ_PROP_DURATION, nullptr, 0);
         }, nullptr, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=16 w20=9 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"prop32", [](uint32_t i, const void *p, const void *, const void *) {
             return KELDEVM_SEQ_SET_PROPERTY(i, 9, KELDEVM_SEQ_PROP_INGEST_ID, p, 0);
         }, &ingest, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=10 w20=9 w24=4660 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"prop_time", [](uint32_t i, const void *p, const void *, const void *) {
             // A time goes in its own field of the request, so w24 stays 0.
             return KELDEVM_SEQ_SET_PROPERTY(i, 9, KELDEVM_SEQ_PROP_START_TIME, p, 0);
         }, &at, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=2 w20=9 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=10:20:30:12/160000"},
        {"prop_words", [](uint32_t i, const void *p, const void *, const void *) {
             return KELDEVM_SEQ_SET_PROPERTY(i, 9, KELDEVM_SEQ_PROP_SOURCE_WORDS, p, 0);
         }, words, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=9 w20=9 w24=-1431699455 w28=-1145372670 w32=0 w36=0 w40=0 arg=0.0 name= "
         "user= machine= dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"shuttle", [](uint32_t i, const void *p, const void *, const void *) {
             // Both the event and the command are 9 here; the next case, with command 10, shows
             // that w20 is the event and w24 the command.
             return KELDEVM_SEQ_CONTROL_EVT_MPR(i, 9, 9, p, 0);
         }, &speed, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=12 w20=9 w24=9 w28=0 w32=0 w36=0 w40=0 arg=1.5 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"step", [](uint32_t i, const void *p, const void *, const void *) {
             return KELDEVM_SEQ_CONTROL_EVT_MPR(i, 9, 10, p, 0);
         }, &steps, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=12 w20=9 w24=10 w28=0 w32=0 w36=0 w40=0 arg=-3.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"destination", [](uint32_t i, const void *s, const void *, const void *) {
             // This request holds the event in w16 and leaves w20 at 0, unlike the property and
             // control requests, which hold it in w20. The two materials follow in the order
             // given.
             return KELDEVM_SEQ_SET_EVENT_DESTINATION(i, 9, KELDEVM_SEQ_DEST_F_APPEND, 0x66,
                                                      static_cast<const KELD_MATERIAL_SPEC *>(s), 2);
         }, specs, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=8 w16=9 w20=0 w24=102 w28=2 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0 spec=2:Tape 12 spec=1:Clip B"},
        {"control", [](uint32_t i, const void *, const void *, const void *) {
             return KELDEVM_SEQ_CONTROL(i, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_CTL_REMOVE, 0);
         }, nullptr, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=0 w16=9 w20=-1 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"raw", [](uint32_t, const void *, const void *, const void *) {
             // Addresses the server's sequence directly: 0x6000 goes out as 24576 in w4 and the
             // client id is 0, so no sequence of this station is involved.
             return KELDEVM_SEQ_CONTROL_RAW(0x6000, 12, KELDEVM_SEQ_CTL_STOP, 0);
         }, nullptr, nullptr, nullptr,
         "w0=0 w4=24576 w8=0 w12=0 w16=7 w20=12 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
        {"close", [](uint32_t i, const void *, const void *, const void *) {
             // Last in the table because the cases before it share this one sequence and need it
             // open.
             return KELDEVM_SEQ_CLOSE(i, KELDEVM_SEQ_CLOSE_DETACH);
         }, nullptr, nullptr, nullptr,
         "w0=1 w4=20480 w8=0 w12=1 w16=0 w20=0 w24=0 w28=0 w32=0 w36=0 w40=0 arg=0.0 name= user= machine= "
         "dur=0:0:0:0+0/0 time=0:0:0:0/0"},
    };
    // Building the table sends nothing, as the lambdas run only in the loop below; the single
    // request is the creation's.
    ASSERT_EQ(gSent.size(), 1u);
    const std::string dir = TEST_TEMP_DIR("seqdecode");
    std::vector<std::string> argv = {"python3", KELD_SOURCE_DIR "/tests/events/seq_decode.py"};
    // Writes a request to its own file and adds name=file to the arguments, so one python run can
    // decode them all after the loop.
    const auto record = [&](const char *name, const Sent &s) {
        const std::string file = dir + "/" + name + ".bin";
        TEST_WRITE_FILE(file, s.bytes);
        argv.push_back(std::string(name) + "=" + file);
    };
    const Sent created = only();
    EXPECT_EQ(created.code, KELDEVM_MSG_SEQ_NEW);
    record("new", created);
    std::vector<uint32_t> sentCodes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(id, c.a, c.b, c.c), 1);
        const Sent s = only();
        sentCodes.push_back(s.code);
        record(c.name, s);
    }
    const std::vector<uint32_t> wantCodes = {16, 16, 16, 18, 18, 18, 18, 18, 17, 17, 19, 17, 17, 15};
    EXPECT_EQ(sentCodes, wantCodes);
    const std::map<std::string, std::string> got = TEST_SPAWN_PAIRS(argv);
    EXPECT_EQ(got.at("new"), "w0=1 w4=0 w8=0 w12=7 w16=32 w20=0 w24=0 w28=0 w32=5 w36=0 w40=0 arg=0.0 "
                             "name=Ingest 1 user= machine= dur=0:0:0:0+0/0 time=0:0:0:0/0");
    // A name the decoder did not print compares as an empty string, so the failure names the case
    // instead of throwing from at().
    for (const auto &c : cases) EXPECT_EQ(got.count(c.name) ? got.at(c.name) : "", c.want) << c.name;
}

// The template keeps only its ids: an add without a name after one named
// "A" goes without a name, and a property set to 0 after 1 goes as 0.
TEST_F(Sequences, EachRequestStartsFromTheIdsAlone)
{
    const uint32_t id = made();
    // Fills the words at 24, 32 and 36 and the name, so that anything left in the template would
    // show in the second add.
    KELDEVM_SEQ_ADD_EVENT(id, 1, TEST_PSTR("A"), KELDEVM_SEQ_POS_END, 0, 0x33, nullptr, 0, nullptr, 0x44, 0x55);
    KELDEVM_SEQ_ADD_EVENT(id, 1, nullptr, KELDEVM_SEQ_POS_END, 0, 0, nullptr, 0, nullptr, 0, 0);
    ASSERT_EQ(gSent.size(), 2u);
    // A reference into the log: it is valid only until gSent is cleared below.
    const std::vector<uint8_t> &second = gSent[1].bytes;
    // Offset 56 is the name's length byte. The words at 24 and 36 held 0x33 and 0x55 in the first
    // request.
    EXPECT_EQ(second[56], 0) << "no name";
    EXPECT_EQ(CORE_GET_BE32(&second[24]), 0u);
    EXPECT_EQ(CORE_GET_BE32(&second[36]), 0u);
    EXPECT_EQ(CORE_GET_BE32(&second[4]), gServerId) << "the server id stays";
    gSent.clear();
    const uint16_t one = 1, zero = 0;
    KELDEVM_SEQ_SET_PROPERTY(id, 9, KELDEVM_SEQ_PROP_DURATION, &one, 0);
    KELDEVM_SEQ_SET_PROPERTY(id, 9, KELDEVM_SEQ_PROP_DURATION, &zero, 0);
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(CORE_GET_BE32(&gSent[0].bytes[24]), 1u);
    EXPECT_EQ(CORE_GET_BE32(&gSent[1].bytes[24]), 0u);
}

// Creation: result 0 is hook 1 before NEW returns, -1 hook 2 with the
// record gone and NEW answering 0; a reply shorter than the block, or one that counts records
// it does not hold, is dropped; calls on an unknown id send nothing.
TEST_F(Sequences, CreationHooksAndRepliesThatDoNotFit)
{
    const uint32_t id = KELDEVM_SEQ_NEW(0, 0, 0, ownerHook, 0, nullptr);
    ASSERT_EQ(id, 1u);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].code, KELDEVM_SEQ_HOOK_CREATED);
    EXPECT_EQ(KELDEVM_SEQ_SERVER_ID(id), gServerId);
    gHeard.clear();

    // The refused creation still uses up id 2, which is why the calls on the missing record use 2
    // and the next reply is addressed to 3.
    gResult = KELDEVM_SEQ_RESULT_FAILED;
    const uint32_t refused = KELDEVM_SEQ_NEW(0, 0, 0, ownerHook, 0, nullptr);
    EXPECT_EQ(refused, 0u) << "a refusal is no sequence";
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].code, KELDEVM_SEQ_HOOK_CLOSED);
    EXPECT_EQ(gHeard[0].error, "Event not found");
    gSent.clear();
    // The two calls answer an unknown id differently: a control returns 0, while a close returns 1
    // as if done.
    EXPECT_EQ(KELDEVM_SEQ_CONTROL(2, 1, KELDEVM_SEQ_CTL_START, 0), 0) << "the record is gone";
    EXPECT_EQ(KELDEVM_SEQ_CLOSE(2, 0), 1);
    EXPECT_TRUE(gSent.empty());
    gResult = 0;
    gHeard.clear();

    // 300 bytes; a block counting one record it does not carry.
    gReplyOverride.assign(300, 0);
    // The id is the one the next creation should get, so the reply's only defect is its length,
    // 300 bytes against 348.
    CORE_PUT_BE32(gReplyOverride.data(), 3);
    const uint32_t third = KELDEVM_SEQ_NEW(0, 0, 0, ownerHook, 0, nullptr);
    // The block is built with room for one event and then cut from 576 bytes to 348, while its
    // count still says 1.
    gReplyOverride = block(third + 1, 0x7000, 0, 1).b;
    gReplyOverride.resize(KELDEVM_SEQ_REPLY_SIZE);
    const uint32_t fourth = KELDEVM_SEQ_NEW(0, 0, 0, ownerHook, 0, nullptr);
    // A dropped reply is neither success nor refusal: the owner hears nothing and the sequence has
    // no server id.
    EXPECT_TRUE(gHeard.empty());
    EXPECT_EQ(KELDEVM_SEQ_SERVER_ID(third), 0u);
    EXPECT_EQ(KELDEVM_SEQ_SERVER_ID(fourth), 0u);
    EXPECT_EQ(count(TEST_FILED_MESSAGES(), "Sequence Data Mismatch"), 2u);

    // A reply for a record this station does not have.
    gReplyOverride = block(99, 0x7000, 0, 0).b;
    KELDEVM_SEQ_CLOSE(id, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("Local Sequence not Found"), std::string::npos);
    EXPECT_EQ(KELDEVM_SEQ_FIND_ITEM_ID_BY_REFCON(id, 0), 0u);
}

// Event 3330: a whole list with and without events, status changes 4 -> 6
// and 6 -> 7 heard once each, one event replaced, a list of the other
// order converted once, and counts the payload does not hold dropped whole.
TEST_F(Sequences, EventListsFollowTheServer)
{
    const uint32_t id = made();
    // The lists below carry client id 0, so the server id alone ties them to this sequence.
    const uint32_t server = gServerId;

    Wire two = block(0, server, KELDEVM_SEQ_LIST_FULL, 2);
    // Event 12 arrives already on air, but only the list hook is heard: with no earlier status
    // there is no change to report.
    two.event(348, 11, KELDEVM_SEQ_ST_WAITING, 0xA1).event(348 + 228, 12, KELDEVM_SEQ_ST_ON_AIR, 0xA2);
    deliver(two);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{KELDEVM_SEQ_HOOK_LIST}));
    EXPECT_EQ(KELDEVM_SEQ_FIND_ITEM_ID_BY_REFCON(id, 0xA2), 12u);
    EXPECT_EQ(KELDEVM_SEQ_FIND_ITEM_ID_BY_REFCON(id, 0), 0u);

    Wire moved = block(0, server, KELDEVM_SEQ_LIST_FULL, 2);
    moved.event(348, 11, KELDEVM_SEQ_ST_ON_AIR, 0xA1).event(348 + 228, 12, KELDEVM_SEQ_ST_OFF_AIR, 0xA2);
    deliver(moved);
    // One call for the list, then one for each event whose status changed, in list order.
    ASSERT_EQ(gHeard.size(), 3u);
    EXPECT_EQ(gHeard[1].code, KELDEVM_SEQ_HOOK_ON_AIR);
    EXPECT_EQ(gHeard[1].eventId, 11u);
    EXPECT_EQ(gHeard[2].code, KELDEVM_SEQ_HOOK_OFF_AIR);
    EXPECT_EQ(gHeard[2].eventId, 12u);
    gHeard.clear();

    Wire one = block(0, server, KELDEVM_SEQ_LIST_ONE, 1);
    // Event 12 is replaced in its own place: it stays at index 1, the count stays 2, and the owner
    // hears one CHANGED and nothing about the new status.
    one.event(348, 12, KELDEVM_SEQ_ST_FINISHED, 0xB2);
    deliver(one);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{KELDEVM_SEQ_HOOK_CHANGED}));
    uint16_t n = 0;
    const KELDEVM_SEQ_EVT_INFO *events = KELDEVM_SEQ_EVENTS(id, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(events[1].status, KELDEVM_SEQ_ST_FINISHED);
    EXPECT_EQ(events[1].refValue, 0xB2u);

    // The other order: words, halves and the duration's frame count.
    Wire foreign = block(0, server, KELDEVM_SEQ_LIST_FULL, 1, false);
    // 90000 is 0x00015F90; left unconverted, or converted twice, it would read as 0x905F0100, or
    // 2422145280.
    foreign.event(348, 13, KELDEVM_SEQ_ST_ON_AIR, 0, 90000);
    deliver(foreign);
    // Fetched again rather than reusing the earlier pointer, because the full list has replaced
    // both former events.
    events = KELDEVM_SEQ_EVENTS(id, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(events[0].eventId, 13u);
    EXPECT_EQ(events[0].status, KELDEVM_SEQ_ST_ON_AIR);
    EXPECT_EQ(events[0].duration.frameCount, 90000u);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{KELDEVM_SEQ_HOOK_LIST}));

    // Counts the payload does not hold; a one-event list of two; another sequence's list.
    Wire shortList = block(0, server, KELDEVM_SEQ_LIST_FULL, 2);
    shortList.b.resize(348 + 228);
    Wire pair = block(0, server, KELDEVM_SEQ_LIST_ONE, 2);
    // Here the payload does hold both records; the list is wrong because its kind allows only one.
    pair.event(348, 13, KELDEVM_SEQ_ST_IDLE);
    Wire foreignShort = block(0, server, KELDEVM_SEQ_LIST_FULL, 3, false);
    foreignShort.b.resize(348 + 228);
    const Wire other = block(0, server + 1, KELDEVM_SEQ_LIST_FULL, 0);
    for (const Wire *w : std::vector<const Wire *>{&shortList, &pair, &foreignShort, &other})
        deliver(*w);
    EXPECT_TRUE(gHeard.empty());
    // Event 13 is still on air although the rejected pair had it as idle, so no part of a bad list
    // was applied.
    EXPECT_EQ(KELDEVM_SEQ_EVENTS(id, &n)[0].status, KELDEVM_SEQ_ST_ON_AIR);
    // At least one message for each of the three bad counts; the list for another sequence is not
    // pinned down.
    EXPECT_GE(count(TEST_FILED_MESSAGES(), "Sequence Data Mismatch"), 3u);

    // Count 0 empties the list without hook 3.
    deliver(block(0, server, KELDEVM_SEQ_LIST_FULL, 0));
    EXPECT_EQ(KELDEVM_SEQ_EVENTS(id, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(gHeard.empty());
}

// A failed control shows the server's text for 10 seconds; with Option
// held the user is asked, and yes adds control flag 1.
TEST_F(Sequences, FailedControlNoticeAndForceUnlock)
{
    const uint32_t id = made();
    gResult = KELDEVM_SEQ_RESULT_FAILED;
    KELDEVM_SEQ_CONTROL(id, 5, KELDEVM_SEQ_CTL_REMOVE, 0);
    EXPECT_EQ(gNotice, "Event not found");
    EXPECT_EQ(gNoticeSeconds, 10);
    EXPECT_EQ(CORE_GET_BE32(&only().bytes[12]), 0u);
    EXPECT_EQ(gAsked, 0) << "no question without Option";
    // From here the controls succeed, so the cases below look only at the flags sent.
    gResult = 0;

    // Flags 2 are passed each time. Yes makes them 2 | 1 = 3 and no leaves 2; without a handler
    // they also stay 2, even though gAnswer is 1.
    const struct {
        int32_t answer;
        bool handler;
        uint32_t flags;
    } cases[] = {{1, true, 3}, {0, true, 2}, {1, false, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        gMACOS->modifiers = CP_MOD_OPTION;
        gAnswer = c.answer;
        // Nothing in the loop puts the handler back, so the case without one has to come last.
        if (!c.handler) gKELD_APPL_UI.askQuestion = nullptr;
        KELDEVM_SEQ_CONTROL(id, 5, KELDEVM_SEQ_CTL_START, 2);
        EXPECT_EQ(CORE_GET_BE32(&only().bytes[12]), c.flags);
    }
}

// The status and error texts of list 3381, "-" for no error.
TEST(SequenceTexts, StatusAndErrorTexts)
{
    // This test has no fixture, so it resets the core itself.
    TEST_RESET_CORE();
    KELDEVM_SEQ_EVT_INFO e{};
    // Room for the longest Pascal string, a length byte and 255 characters.
    uint8_t text[256];
    // The last row is one past the known values: both texts come back empty, which differs from
    // the "-" that stands for no error.
    const struct {
        uint16_t status, error;
        const char *statusText, *errorText;
    } cases[] = {{KELDEVM_SEQ_ST_NEW, KELDEVM_SEQ_ERR_NONE, "New", "-"},
                 {KELDEVM_SEQ_ST_ON_AIR, KELDEVM_SEQ_ERR_PATH, "On air", "No path, or its devices are in use"},
                 {KELDEVM_SEQ_ST_FINISHED, KELDEVM_SEQ_ERR_DEVICE, "Finished", "Device error, time-out or preroll error"},
                 {KELDEVM_SEQ_ST_COUNT, KELDEVM_SEQ_ERR_COUNT, "", ""}};
    for (const auto &c : cases) {
        e.status = c.status;
        e.error = c.error;
        KELDEVM_SEQ_STATUS_TO_STRING(&e, text);
        EXPECT_EQ(STR_TEXT(text), c.statusText);
        KELDEVM_SEQ_ERROR_TO_STRING(&e, text);
        EXPECT_EQ(STR_TEXT(text), c.errorText);
    }
}
