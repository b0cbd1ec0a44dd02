// The players' fixed records against images built from their offset
// tables, big-endian, both ways: every field holds a value with its top
// bits set so a half-swapped or misplaced field shows; a settings record a
// little-endian writer left is read with its kind, id, flags and address.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/matspec.h"
#include "comm/address.h"
#include "players/mpr.h"
#include "players/mprrec.h"

namespace {

// One value expected in a stored record. Bytes that no entry covers are expected to be zero, so a
// field written to the wrong place fails twice: where it is missing and where it landed.
struct Field {
    uint32_t offset;
    uint32_t size;   // 1, 2 or 4
    uint32_t value;
};

std::vector<uint8_t> image(size_t size, std::initializer_list<Field> fields)
{
    std::vector<uint8_t> b(size, 0);
    // Writes the highest byte first by shifting, so the result does not depend on the host's byte
    // order: {320, 2, 0x8102} puts 0x81 at 320 and 0x02 at 321.
    for (const Field &f : fields)
        for (uint32_t i = 0; i < f.size; i++) b[f.offset + i] = uint8_t(f.value >> (8 * (f.size - 1 - i)));
    return b;
}

// The bits of the float as a 32-bit word, without converting the number: -2.5f gives 0xC0200000.
// An image entry can then treat a float like any other word.
uint32_t floatBits(float f)
{
    uint32_t w;
    memcpy(&w, &f, sizeof w);
    return w;
}

// Swaps a host record and compares it with the image byte by byte, then swaps the image and
// compares it with the host record. The one function serves both directions, so it has to be its
// own inverse.
template <class T> void expectBothWays(const T &host, void (*swap)(T *), const std::vector<uint8_t> &want)
{
    T stored = host;
    swap(&stored);
    // Checked before the loop and the copy, which rely on the two sizes being equal. It also
    // catches a record whose total length has changed.
    ASSERT_EQ(want.size(), sizeof stored);
    const auto *p = reinterpret_cast<const uint8_t *>(&stored);
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(p[i], want[i]) << "byte " << i;
    T back;
    memcpy(&back, want.data(), sizeof back);
    swap(&back);
    EXPECT_EQ(memcmp(&back, &host, sizeof back), 0);
}

TEST(MprRecords, WordsLieBigEndianAtTheirOffsets)
{
    {
        // Failures are raised inside expectBothWays, at the same place for all the records; the
        // trace tells which one it was.
        SCOPED_TRACE("MPR_DESCRIPTION");
        MPR_DESCRIPTION d{};
        d.name[0] = 1, d.name[1] = 'P';
        d.kind = 0x8102;
        d.deviceId = 0x81020304;
        d.features = 0x80000800;
        d.capabilities = 0x80001820;
        d.recordBits = 0x8000000F;
        d.maxPlayClips = 0x8014;
        d.maxRecordClips = 0x8001;
        d.formats[0] = 0x8A000001;
        // The first and last entries of an array are set, which fixes its start, its stride and
        // its length: 344 + 19 * 4 = 420 here, and 504 + 13 * 4 = 556 for the general values.
        d.formats[19] = 0x8A000014;
        d.general.value[0] = 0x81000000;
        d.general.value[13] = 0x8100000D;
        expectBothWays(d, MPR_SWIXEL_DESCRIPTION,
                       image(624, {{0, 1, 1}, {1, 1, 'P'}, {320, 2, 0x8102}, {324, 4, 0x81020304},
                                   {328, 4, 0x80000800}, {332, 4, 0x80001820}, {336, 4, 0x8000000F},
                                   {340, 2, 0x8014}, {342, 2, 0x8001}, {344, 4, 0x8A000001}, {420, 4, 0x8A000014},
                                   {504, 4, 0x81000000}, {556, 4, 0x8100000D}}));
    }
    {
        SCOPED_TRACE("MPR_AUDIO_LEVELS");
        MPR_AUDIO_LEVELS l{};
        l.format = 0x80000001;
        l.count = 0x8002;
        l.channel[0] = 0x8001;
        // Channels are 2 bytes and levels 4, so entry 18 lies at 6 + 18 * 2 = 42 and at 44 + 18 *
        // 4 = 116.
        l.channel[18] = MPR_LEVEL_MIX_RIGHT;
        l.level[0] = -2.5f;
        l.level[18] = 1e-3f;
        expectBothWays(l, MPR_SWIXEL_LEVELS,
                       image(120, {{0, 4, 0x80000001}, {4, 2, 0x8002}, {6, 2, 0x8001}, {42, 2, 101},
                                   {44, 4, floatBits(-2.5f)}, {116, 4, floatBits(1e-3f)}}));
    }
    {
        SCOPED_TRACE("MPR_POSITION");
        const MPR_POSITION p{0x8000000F, 0x81000000, 0x82000000, 0x83000000, 0x84000000};
        expectBothWays(p, MPR_SWIXEL_POSITION,
                       image(20, {{0, 4, 0x8000000F}, {4, 4, 0x81000000}, {8, 4, 0x82000000}, {12, 4, 0x83000000},
                                  {16, 4, 0x84000000}}));
    }
    {
        SCOPED_TRACE("MPR_WHEN");
        MPR_WHEN w{};
        w.player = 0x81000007;
        // The first four members are single bytes and keep their order; just the 32-bit member
        // behind them is turned round.
        w.when = CPT{10, 20, 30, 4, int32_t(0x80000001)};
        w.value = 0x8000012C;
        expectBothWays(w, MPR_SWIXEL_WHEN,
                       image(16, {{0, 4, 0x81000007}, {4, 1, 10}, {5, 1, 20}, {6, 1, 30}, {7, 1, 4},
                                  {8, 4, 0x80000001}, {12, 4, 0x8000012C}}));
    }
    {
        SCOPED_TRACE("MPR_TIMED");
        MPR_TIMED t{};
        t.flags = 0x80000008;
        // A single byte, which must come through unswapped, while the words around it change.
        t.kinds[0] = 0xAB;
        t.start = CPT{23, 59, 58, 24, int32_t(0x80000002)};
        expectBothWays(t, MPR_SWIXEL_TIMED,
                       image(28, {{0, 4, 0x80000008}, {4, 1, 0xAB}, {16, 1, 23}, {17, 1, 59}, {18, 1, 58}, {19, 1, 24},
                                  {20, 4, 0x80000002}}));
    }
    {
        SCOPED_TRACE("MPR_PROPERTY");
        MPR_PROPERTY p{};
        p.name[0] = 1, p.name[1] = 'V';
        p.kind = 0x80000003;
        p.code = MPR_PROP_WIND;
        // The code and the floats are 32-bit words and are swapped as such; the name in front is
        // text and stays as it is.
        p.minimum = -1.0f;
        p.maximum = 3.5f;
        p.value = 0.25f;
        p.data = 0x80000009;
        expectBothWays(p, MPR_SWIXEL_PROPERTY,
                       image(56, {{0, 1, 1}, {1, 1, 'V'}, {32, 4, 0x80000003}, {36, 4, MPR_PROP_WIND},
                                  {40, 4, floatBits(-1.0f)}, {44, 4, floatBits(3.5f)}, {48, 4, floatBits(0.25f)},
                                  {52, 4, 0x80000009}}));
    }
    {
        SCOPED_TRACE("MPR_STATUS");
        MPR_STATUS s{};
        s.deviceId = 0x81000001;
        s.transport = 0x80000200;
        // A word that carries a float's bits, so the record swaps it like the integers beside it.
        s.kindValue8 = floatBits(42.5f);
        s.deviceState = 0x80000080;
        s.position = 0x01020304;
        s.second = 0x81000002;
        s.reference = 0xFFFFFFFF;
        s.start = 0x82000003;
        s.end = 0x83000004;
        s.kindValue36 = 0x84000005;
        s.volume = 0x8064;
        s.kindHalf = 0x8001;
        s.mixdown = 0x80FF0001;
        s.playCount = 0x8014;
        s.recordCount = 0x8001;
        s.play[0].ref = 0x85000006;
        s.play[0].name[0] = 1, s.play[0].name[1] = 'A';
        s.play[0].inPoint = 0x86000007;
        // A clip entry is 76 bytes, with its reference at 0, name at 4, in point at 68 and out
        // point at 72. The last out point is thus at 52 + 19 * 76 + 72 = 1568, and the record
        // entry follows at 52 + 20 * 76 = 1572.
        s.play[19].outPoint = 0x87000008;
        s.record.ref = 0x88000009;
        s.record.outPoint = 0x8900000A;
        expectBothWays(s, MPR_SWIXEL_STATUS,
                       image(1648, {{0, 4, 0x81000001}, {4, 4, 0x80000200}, {8, 4, floatBits(42.5f)},
                                    {12, 4, 0x80000080}, {16, 4, 0x01020304}, {20, 4, 0x81000002},
                                    {24, 4, 0xFFFFFFFF}, {28, 4, 0x82000003}, {32, 4, 0x83000004},
                                    {36, 4, 0x84000005}, {40, 2, 0x8064}, {42, 2, 0x8001}, {44, 4, 0x80FF0001},
                                    {48, 2, 0x8014}, {50, 2, 0x8001}, {52, 4, 0x85000006}, {56, 1, 1}, {57, 1, 'A'},
                                    {120, 4, 0x86000007}, {52 + 19 * 76 + 72, 4, 0x87000008},
                                    {1572, 4, 0x88000009}, {1644, 4, 0x8900000A}}));
    }
    {
        SCOPED_TRACE("MPR_CLIPSPEC");
        MPR_CLIPSPEC c{};
        // The three named flags together are 0x1005; the top bit is added so that a swap of half
        // the word would show.
        c.flags = MPR_CLIP_F_NAME | MPR_CLIP_F_CLIP_NUMBER | MPR_CLIP_F_GROWING | 0x80000000;
        c.name[0] = 1, c.name[1] = 'C';
        c.material[0] = 0x81000001;
        c.material[1] = 0x82000002;
        c.path[0] = 1, c.path[1] = 'p';
        c.timeFlags = 0x80000003;
        c.inPoint = 0x00010203;
        c.outPoint = 0x01020304;
        c.cdTrack = 0x8062;
        c.url[0] = 'x';
        expectBothWays(c, MPR_CLIPSPEC_SWIXEL,
                       image(856, {{0, 4, 0x80001005}, {4, 1, 1}, {5, 1, 'C'}, {68, 4, 0x81000001},
                                   {72, 4, 0x82000002}, {80, 1, 1}, {81, 1, 'p'}, {336, 4, 0x80000003},
                                   {340, 4, 0x00010203}, {344, 4, 0x01020304}, {352, 2, 0x8062}, {356, 1, 'x'}}));
    }
}

// A settings record of kind 6 or 13 with every field set, and its image.
MPR_DEVICE_SETUP addressedSetup(uint16_t kind)
{
    MPR_DEVICE_SETUP s{};
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    a.port = int16_t(0x8123);
    a.host[0] = 4;
    memcpy(a.host + 1, "host", 4);
    // Both kinds begin their kind area with the address, and the kind's own number lies behind it.
    // The area is plain bytes, so everything goes in by memcpy and no alignment is assumed.
    memcpy(s.kindArea, &a, sizeof a);
    if (kind == MPR_KIND_TAPE) {
        const uint16_t w = 0x8006;
        memcpy(s.kindArea + MPR_SETUP_TAPE_WORD, &w, sizeof w);
    } else {
        const uint32_t id = 0x8100000D;
        memcpy(s.kindArea + MPR_SETUP_REMOTE_ID, &id, sizeof id);
    }
    s.kind = kind;
    s.name[0] = 3;
    memcpy(s.name + 1, "VTR", 3);
    s.deviceId = 0x81000005;
    // These two flags make the 0x11 that the image expects at 5072.
    s.flags = MPR_SETUP_F_PANES | MPR_SETUP_F_CLIP_DETECT;
    s.general.value[MPR_GS_STILL_LATENCY] = 0x80000005;
    s.attachedPlayer = 0x82000001;
    return s;
}

std::vector<uint8_t> addressedImage(uint16_t kind)
{
    // The image starts from the same host record, so the address in it cannot drift from the one
    // in addressedSetup.
    const MPR_DEVICE_SETUP host = addressedSetup(kind);
    CLS_ADR a;
    memcpy(&a, host.kindArea, sizeof a);
    std::vector<uint8_t> b = image(5396, {{5000, 2, kind}, {5002, 1, 3}, {5003, 1, 'V'}, {5004, 1, 'T'}, {5005, 1, 'R'},
                                          {5068, 4, 0x81000005}, {5072, 4, 0x11}, {5076 + 24, 4, 0x80000005},
                                          {5196, 4, 0x82000001}});
    // The kind area is the start of the record, so the address goes to offset 0. The address
    // module writes its own stored form here, and the record's swap is measured against that.
    CLS_ADR_TO_STORED(&a, b.data());
    // The tape's 16-bit word 0x8006 lies at 458, the remote's 32-bit id 0x8100000D at 456, both
    // with the high byte first.
    if (kind == MPR_KIND_TAPE) b[458] = 0x80, b[459] = 0x06;
    else b[456] = 0x81, b[457] = 0, b[458] = 0, b[459] = 0x0D;
    return b;
}

TEST(MprRecords, SetupCrossesWithItsAddressForKinds6And13)
{
    for (uint16_t kind : {MPR_KIND_TAPE, MPR_KIND_REMOTE}) {
        SCOPED_TRACE(kind);
        MPR_DEVICE_SETUP stored = addressedSetup(kind);
        // This function is told its direction, 1 towards the stored form and 0 back to the host's,
        // so the test cannot use expectBothWays and does both ways itself.
        MPR_SWIXEL_DEVSETUP(&stored, 1);
        const std::vector<uint8_t> want = addressedImage(kind);
        EXPECT_EQ(memcmp(&stored, want.data(), want.size()), 0);
        EXPECT_EQ(want[454], 0);          // the address's kind, stored big-endian
        EXPECT_EQ(want[455], CLS_ADR_KIND_TCPIP);
        MPR_DEVICE_SETUP back;
        memcpy(&back, want.data(), sizeof back);
        MPR_SWIXEL_DEVSETUP(&back, 0);
        const MPR_DEVICE_SETUP host = addressedSetup(kind);
        EXPECT_EQ(memcmp(&back, &host, sizeof back), 0);
    }
    // Any other kind leaves its kind area alone.
    MPR_DEVICE_SETUP s = addressedSetup(MPR_KIND_TAPE);
    // The bytes are still those of a tape player and just the kind differs, so it is the kind that
    // decides whether the area is touched.
    s.kind = MPR_KIND_SIMULATION;
    const MPR_DEVICE_SETUP before = s;
    MPR_SWIXEL_DEVSETUP(&s, 1);
    // Compares the kind area alone, as the rest of the record is converted for this kind as well.
    EXPECT_EQ(memcmp(s.kindArea, before.kindArea, sizeof s.kindArea), 0);
}

TEST(MprRecords, LittleEndianWriterIsSwappedOnItsKindIdFlagsAndAddress)
{
    for (uint16_t kind : {MPR_KIND_TAPE, MPR_KIND_REMOTE}) {
        SCOPED_TRACE(kind);
        // What a little-endian writer stored: its own record, bytes as in its memory.
        MPR_DEVICE_SETUP written = addressedSetup(kind);
        MPR_DEVICE_SETUP read = written;
        MPR_SWIXEL_DEVSETUP(&read, 0);   // read as big-endian, as every record is
        // The swap has turned a kind that was in host order already: 6 becomes 0x0600, or 1536,
        // and 13 becomes 0x0D00, or 3328. A number so far above the kinds gives the foreign writer
        // away.
        ASSERT_GT(read.kind, 100);
        _MPR_SWIXEL_DEVSETUP(&read);
        EXPECT_EQ(read.kind, kind);
        EXPECT_EQ(read.deviceId, written.deviceId);
        EXPECT_EQ(read.flags, written.flags);
        // Covers the address and the kind's number behind it. The general values and the attached
        // player are not compared.
        EXPECT_EQ(memcmp(read.kindArea, written.kindArea, 462), 0);
    }
}

}  // namespace
