// Address records: stored bytes both ways, text forms, dotted quads, subnet
// matching and the address book file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "support/support.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Writes a length byte and then the characters, without a terminator. The rest of the field keeps
// the zeros the buffer was created with, and the whole-record comparisons below depend on that.
void putText(Bytes &b, size_t off, const char *s)
{
    b[off] = uint8_t(strlen(s));
    memcpy(&b[off + 1], s, strlen(s));
}
// High byte first: 8039 is 0x1F67 and goes in as 1F 67.
void put16(Bytes &b, size_t off, uint16_t v)
{
    b[off] = uint8_t(v >> 8);
    b[off + 1] = uint8_t(v);
}
void put32(Bytes &b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (24 - 8 * i));
}

// The kind-2 record of the tests, written from the stored layout's offsets.
Bytes serverBytes(void)
{
    // Starting from zeros means any field not written here is expected to be zero in the stored
    // form. The four address words take bytes 240 to 255, and their texts follow in fields of 33
    // bytes from 256.
    Bytes b(456, 0);
    b[0] = 1;
    putText(b, 1, "=");
    putText(b, 67, "*");
    put16(b, 100, 15);
    put16(b, 102, 1);
    putText(b, 108, "server");
    put16(b, 172, 8039);
    putText(b, 174, "server.example.org");
    put32(b, 240, 0x0A000001);
    put32(b, 244, 0xC0A80114);
    putText(b, 256, "10.0.0.1");
    putText(b, 289, "192.168.1.20");
    putText(b, 322, "0.0.0.0");
    putText(b, 355, "0.0.0.0");
    put16(b, 454, 2);
    return b;
}

// The same record in memory. The texts "=" and "*" and the values 15 and 1 of serverBytes are not
// set here, so CLS_ADR_INIT has to supply them.
CLS_ADR serverRecord(void)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.resolved = 1;
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("server", a.host);
    a.port = 8039;
    STR_C2P("server.example.org", a.canonical);
    a.ip[0] = 0x0A000001;
    a.ip[1] = 0xC0A80114;
    STR_C2P("10.0.0.1", a.ipText[0]);
    STR_C2P("192.168.1.20", a.ipText[1]);
    STR_C2P("0.0.0.0", a.ipText[2]);
    STR_C2P("0.0.0.0", a.ipText[3]);
    return a;
}

std::string text(const uint8_t *p) { return STR_TEXT(p); }

struct Address : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("comm-adr");
        // The options hold a bare pointer into dir, so dir is a member of the fixture and TearDown
        // clears the options before the string goes away.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_TRUE(CLS_INIT());
    }
    void TearDown() override
    {
        _CLS_KILL(0);
        gSHELL_OPTIONS = {};
    }
    std::string dir;
};
}  // namespace

TEST_F(Address, StoredBytesBothWays)
{
    const CLS_ADR a = serverRecord();
    uint8_t out[456];
    CLS_ADR_TO_STORED(&a, out);
    const Bytes want = serverBytes();
    EXPECT_EQ(Bytes(out, out + 456), want);

    CLS_ADR back;
    CLS_ADR_FROM_STORED(want.data(), &back);
    // The comparison covers the unused bytes behind each text too, and back was not initialised,
    // so the conversion has to fill the whole record.
    EXPECT_EQ(memcmp(&back, &a, sizeof a), 0);

    // Bytes past a string's length are written as zero, whatever memory held.
    CLS_ADR dirty = a;
    // "server" takes host[0] to host[6], so index 10 lies behind the text.
    dirty.host[10] = 'x';
    dirty.reserved[2] = 9;
    CLS_ADR_TO_STORED(&dirty, out);
    EXPECT_EQ(Bytes(out, out + 456), want);

    // A length byte beyond its field is cut to the field.
    Bytes bad = want;
    // Offset 34 is the length byte of atType, a field of 33 bytes: one for the length and 32 for
    // characters. A length of 200 therefore comes back as 32.
    bad[34] = 200;
    CLS_ADR_FROM_STORED(bad.data(), &back);
    EXPECT_EQ(back.atType[0], 32);
}

TEST_F(Address, TextsComparisonsAndDottedQuads)
{
    uint8_t t[256];
    CLS_ADR fresh, other;
    CLS_ADR_INIT(&fresh);
    CLS_ADR_TO_STRING(&fresh, t);
    EXPECT_EQ(text(t), "Dummy");
    CLS_ADR_INIT(&other);
    STR_C2P("elsewhere", other.host);
    // Two freshly initialised records count as equal although their host texts differ.
    EXPECT_TRUE(CLS_ADR_COMPARE(&fresh, &other));

    CLS_ADR s = serverRecord();
    s.ip[1] = 0;
    CLS_ADR_TO_STRING(&s, t);
    EXPECT_EQ(text(t), "server:8039 (TCP/IP)");
    s.ip[1] = 0x0A000002;
    CLS_ADR_TO_STRING(&s, t);
    EXPECT_EQ(text(t), "server:8039 ,10.0.0.2 (TCP/IP)");
    s.ip[1] = 0;
    // As a signed 16-bit value 40000 is -25536, so the port has to be printed as unsigned.
    s.port = int16_t(uint16_t(40000));
    CLS_ADR_TO_STRING(&s, t);
    EXPECT_EQ(text(t), "server:40000 (TCP/IP)") << "a port above 32767 is no negative number";

    // Kind 2 compares the resolved words and the port, never the host text.
    CLS_ADR s2 = s;
    STR_C2P("SERVER-other-name", s2.host);
    EXPECT_TRUE(CLS_ADR_COMPARE(&s, &s2));
    s2.port = 8040;
    EXPECT_FALSE(CLS_ADR_COMPARE(&s, &s2));
    s2 = s;
    s2.kind = CLS_ADR_KIND_SERIAL;
    EXPECT_FALSE(CLS_ADR_COMPARE(&s, &s2));

    CLS_ADR at;
    CLS_ADR_INIT(&at);
    // The zone still has its CLS_ADR_INIT value here and is left out of the text; a zone set by
    // the caller follows the name after "@".
    at.kind = CLS_ADR_KIND_APPLETALK;
    STR_C2P("Studio", at.atName);
    CLS_ADR_TO_STRING(&at, t);
    EXPECT_EQ(text(t), "Studio (AppleTalk)");
    STR_C2P("Zone B", at.atZone);
    CLS_ADR_TO_STRING(&at, t);
    EXPECT_EQ(text(t), "Studio@Zone B (AppleTalk)");

    CLS_ADR ser;
    CLS_ADR_INIT(&ser);
    ser.kind = CLS_ADR_KIND_SERIAL;
    STR_C2P("ttyS0", ser.serialPort);
    STR_C2P("VTR 1", ser.serialConnection);
    CLS_ADR_TO_STRING(&ser, t);
    EXPECT_EQ(text(t), "ttyS0@VTR 1 (Serial)");
    // A kind with no text form of its own gives "empty", whatever the other fields hold.
    ser.kind = 9;
    CLS_ADR_TO_STRING(&ser, t);
    EXPECT_EQ(text(t), "empty");

    // Missing parts count as zero from the right, so "10.1" is 10.1.0.0. A trailing dot and parts
    // beyond the fourth are ignored. A letter, a part above 255 or an empty string makes the whole
    // result 0.
    const struct {
        const char *in;
        uint32_t ip;
    } quads[] = {
        {"192.168.1.20", 0xC0A80114}, {"10.1", 0x0A010000},   {"10.0.0.1.5", 0x0A000001},
        {"10.0.0.1.", 0x0A000001},    {"10.1.", 0x0A010000},  {"10.a.0.1", 0},
        {"10.300.0.1", 0},            {"256.0.0.1", 0},       {"", 0},
    };
    for (const auto &q : quads) {
        SCOPED_TRACE(q.in);
        EXPECT_EQ(CLS_IPS2IP(TEST_PSTR(q.in)), q.ip);
    }
    CLS_IP2IPS(0xC0A80114, t);
    EXPECT_EQ(text(t), "192.168.1.20");
    EXPECT_FALSE(CLS_IS_REAL_IP(nullptr));
}

TEST_F(Address, LocalAddressMatchingByPasses)
{
    // The network state is set by hand, so the result does not depend on the machine's own
    // interfaces.
    gCLS->tcpAvailable = 1;
    gCLS->engineStarted = 1;
    gCLS->mainIP = 0x0A010203;   // 10.1.2.3
    memset(gCLS->localIPs, 0, sizeof gCLS->localIPs);
    gCLS->localIPs[0] = 0;       // an empty first entry stands for the main address
    gCLS->localIPs[1] = 0xC0A80509;   // 192.168.5.9
    const struct {
        uint32_t target, want;
        const char *what;
    } cases[] = {
        {0xC0A805C8, 0xC0A80509, "192.168.5.200: first pass"},
        {0xC0A80701, 0xC0A80509, "192.168.7.1: second pass"},
        {0xAC100001, 0x0A010203, "172.16.0.1: no match, the main address"},
        {0x0A630101, 0x0A010203, "10.99.1.1: third pass on the main address"},
        {0, 0x0A010203, "no target"},
    };
    uint8_t dotted[32];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CLS_GET_LOCAL_IPADR_MATCHING(dotted, c.target), c.want);
    }
    // Holds the text of the last case, where no target was given.
    EXPECT_EQ(text(dotted), "10.1.2.3");
    gCLS->tcpAvailable = 0;
    EXPECT_EQ(CLS_GET_LOCAL_IPADR_MATCHING(dotted, 0xC0A805C8), 0u);
}

TEST_F(Address, MachineIdentityFitsItsField)
{
    uint8_t t[256];
    CLS_GET_MACHINE_NAME(t);
    EXPECT_GT(t[0], 0);
    EXPECT_LE(t[0], 62);
    CLS_GET_USER_NAME(t);
    EXPECT_LE(t[0], 62);
    CLS_LOCAL_NET net;
    _CLS_LOCAL_NET_READ(&net);
    EXPECT_NE(net.mainIP, 0u);
    // The main address is also the first entry of the list.
    EXPECT_EQ(net.ips[0], net.mainIP);
}

TEST_F(Address, AddressBookFileBothWays)
{
    CLS_ADR recs[2];
    recs[0] = serverRecord();
    CLS_ADR_INIT(&recs[1]);
    // CLS_FAV_WRITE gets no count, so the block has to be exactly two records long for the header
    // to say 2.
    void *array = MEM_COPY_MEM(recs, sizeof recs, MEM_F_ALLOC);
    ASSERT_TRUE(CLS_FAV_WRITE(array));
    MEM_DISPOSE_PTR(&array);

    // The header is 12 bytes: the tag, the record size and the record count, both numbers high
    // byte first.
    Bytes want(12, 0);
    memcpy(want.data(), "ADDR", 4);
    put32(want, 4, 456);
    put32(want, 8, 2);
    const Bytes s = serverBytes();
    want.insert(want.end(), s.begin(), s.end());
    // What CLS_ADR_INIT alone leaves in a record: the default texts and numbers, and kind 4.
    Bytes fresh(456, 0);
    putText(fresh, 1, "=");
    putText(fresh, 67, "*");
    put16(fresh, 100, 15);
    put16(fresh, 102, 1);
    put16(fresh, 454, 4);
    want.insert(want.end(), fresh.begin(), fresh.end());
    const std::string path = dir + "/Address Book";
    EXPECT_EQ(TEST_READ_FILE(path), want);

    void *back = CLS_FAV_READ();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(MEM_GET_SIZE_PTR(back), 2u * 456);
    EXPECT_EQ(memcmp(back, recs, sizeof recs), 0);
    MEM_DISPOSE_PTR(&back);

    // Damaged books read as none.
    const struct {
        const char *what;
        size_t off;
        uint32_t value;
        size_t cut;   // bytes dropped from the end
    } bad[] = {
        {"tag ADDX", 0, 0x41444458, 0}, {"record size 455", 4, 455, 0}, {"count 0", 8, 0, 0},
        {"count beyond the file", 8, 0x7FFFFFFF, 0}, {"cut body", 8, 2, 10},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        Bytes f = want;
        // Each row overwrites one header word. "cut body" writes back the right count of 2, so its
        // damage is just the 10 missing bytes.
        put32(f, b.off, b.value);
        f.resize(f.size() - b.cut);
        TEST_WRITE_FILE(path, f);
        void *r = CLS_FAV_READ();
        EXPECT_EQ(r, nullptr);
        // Reached even when the check above fails, so a book accepted by mistake does not leak its
        // block.
        MEM_DISPOSE_PTR(&r);
    }
}
