// The resource base's hooks: coded fields as text in record views, the
// tuner channel record and its summary, and the device trigger's event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/imc.h"
#include "app/matspec.h"
#include "app/remhooks.h"
#include "core/byteorder.h"
#include "db/fieldtext.h"
#include "db/hooks.h"

#include "rembase.h"

namespace {

// Gives an entry of the KELD_VOCAB_STR list as a std::string, so the expected values below follow
// the string resource instead of repeating its wording.
std::string str3476(int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_VOCAB_STR, index);
    return text(t);
}

// The text a record view shows for the field of the table's only record.
std::string shown(const char (&table)[5], uint32_t id, const char (&field)[5])
{
    // Failures come back as marked texts, never as "", because several cases expect an empty text
    // and would otherwise pass without a record or a conversion.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC(table), nullptr, id, 0);
    if (!c) return "<no record>";
    uint8_t t[256] = {};
    const int32_t ok = NTM_CURS_DATA_TO_STRING(c, 0, CP_FOURCC(field), 0, t);
    NTM_CURS_DISPOSE(&c);
    return ok ? text(t) : "<no text>";
}

struct Hooks : RemBase {
    // Inserts a record whose DATA is all zero but for the kind in its first two bytes, and returns
    // its id. memcpy stores the kind in the machine's own byte order, unlike the tuner record,
    // which is big-endian.
    static uint32_t withKind(const char (&table)[5], uint16_t kind)
    {
        uint8_t props[8368] = {};
        memcpy(props, &kind, 2);
        return insert(table, {}, "X", 0, {"DATA", props, sizeof props});
    }
};

std::vector<uint32_t> gEvents;
// Notes events only and answers 0 to every mode. Code and payload size are folded into one number,
// so an event without a payload reads as code * 10 and any small payload shows up in the last
// digit.
int32_t catcher(void *, uint32_t code, void *, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode == KELD_IMC_MODE_EVENT) gEvents.push_back(code * 10 + size);
    return 0;
}

}  // namespace

TEST_F(Hooks, CodedFieldsShowTheirNames)
{
    start();
    static const uint8_t setup[2000] = {};
    struct Case {
        const char *what;
        const char table[5];
        uint32_t id;
        const char field[5];
        std::string want;
    };
    // The inserts run while this array is being built, so start() has to come first. Kinds are not
    // string indexes: destination kind 4 shows string 3. In PRFO a set flag takes a name away: 0
    // shows all four, 0x6 drops General and Markers, 0x1E (bits 1 to 4) drops everything. In PRFI
    // a set bit adds a name: 0x800005 has bits 0, 2 and 23 set and shows three strings joined.
    const Case cases[] = {
        {"destination kind 12", "DEST", withKind("DEST", 12), "DATA", str3476(12)},
        {"destination kind 4", "DEST", withKind("DEST", 4), "DATA", str3476(3)},
        {"destination kind 10: empty", "DEST", withKind("DEST", 10), "DATA", ""},
        {"source kind 2", "SORC", withKind("SORC", 2), "DATA", str3476(13)},
        {"source kind 6: empty", "SORC", withKind("SORC", 6), "DATA", ""},
        {"component kind 8", "DEVI", insert("DEVI", {{"DEVE", 1}, {"KIND", 8}}), "KIND", str3476(35)},
        {"component kind 3: empty", "DEVI", insert("DEVI", {{"DEVE", 1}, {"KIND", 3}}), "KIND", ""},
        {"component setup label", "DEVI", insert("DEVI", {{"DEVE", 1}, {"KIND", 1}}, nullptr, 0, {"DATA", setup, 2000}),
         "DATA", str3476(23)},
        {"network connector", "DEVP", 1, "KIND", str3476(22)},
        {"form used for all", "PRFO", insert("PRFO", {{"FLAG", 0}}), "FLAG", "General Markers Projects Rundowns "},
        {"form flags 0x6", "PRFO", insert("PRFO", {{"FLAG", 0x6}}), "FLAG", "Projects Rundowns "},
        {"form used for nothing", "PRFO", insert("PRFO", {{"FLAG", 0x1E}}), "FLAG", ""},
        {"item flags in order", "PRFI", insert("PRFI", {{"FLAG", 0x800005}}), "FLAG",
         str3476(1) + str3476(28) + str3476(33)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(c.table, c.id, c.field), c.want);
    }
    // Were the string list not loaded, both sides of many comparisons could be empty and still
    // agree; this rules that out.
    EXPECT_FALSE(str3476(12).empty());
}

TEST_F(Hooks, ComponentsShowTheirMaterialAndTunersTheirChannel)
{
    start();
    KELD_MATERIAL_SPEC spec{};
    spec.kind = KELD_MATERIAL_KIND_SIGNAL;
    spec.station.present = spec.device.present = 1;
    STR_C2P("CamA", spec.station.name);
    STR_C2P("R1", spec.device.name);
    // The destination goes in first because the component's DEST field needs its id.
    const uint32_t dest = insert("DEST", {}, "Studio");
    const uint32_t comp = insert("DSTC", {{"DEST", dest}}, nullptr, 0, {"DATA", &spec, sizeof spec});
    EXPECT_EQ(shown("DSTC", comp, "DATA"), "External Signal @ CamA:R1");

    KELDREM_TUNER_CHANNEL t{};
    t.flags = KELDREM_TUNER_F_SID;
    t.sid = 28006;
    uint8_t bytes[KELDREM_TUNER_SIZE];
    // The record holds the big-endian form, not the struct's memory, so the channel has to pass
    // through the writer before it is inserted.
    KELDREM_TUNER_WRITE(&t, bytes);
    const uint32_t tuner = insert("TUNR", {}, "Sat 1", 0, {"DATA", bytes, sizeof bytes});
    EXPECT_EQ(shown("TUNR", tuner, "DATA"), "SID 28006");
}

TEST(TunerChannel, SummaryInItsOrder)
{
    struct Case {
        const char *what;
        KELDREM_TUNER_CHANNEL t;
        const char *want;
    };
    // Fills oscillator, LNB, inversion, SID and preset whatever the flags say. A summary that
    // showed a part without its flag would therefore fail: flags 0x2 alone must give "SID 28006"
    // with no "Astra".
    auto ch = [](uint32_t flags, uint16_t fec, uint16_t modulation, uint32_t freq, uint32_t rate) {
        KELDREM_TUNER_CHANNEL t{};
        t.flags = flags;
        t.fec = fec;
        t.modulation = modulation;
        t.frequency = freq;
        t.symbolRate = rate;
        t.oscillator = 9750000;
        t.lnb = 18;
        t.inversion = 1;
        t.sid = 28006;
        STR_C2P("Astra", t.preset);
        return t;
    };
    // Frequencies count in thousandths of a MHz, so 11953500 reads 11953.500 and 1 reads 0.001; a
    // symbol rate of 27500 reads 27.500. Modulation 0 shows nothing even with flag 0x4000 set, and
    // without flag 0x4 the FEC and rate stay hidden too.
    const Case cases[] = {
        {"satellite, 8PSK, FEC 5/6, rate", ch(0x4 | 0x4000 | 0x800 | 0x200, 4, 2, 11953500, 27500), 
         "Sat. 8PSK, 11953.500 MHz - 5/6 - 27.500 Msym"},
        {"SID alone", ch(0x2, 0, 0, 0, 0), "SID 28006"},
        {"preset, inversion, LNB both, SID", ch(0x1 | 0x4 | 0x1000 | 0x2000 | 0x400 | 0x2, 0, 0, 10714000, 0),
         "Astra, Sat. 10714.000 MHz Inv. LNB 9750.000 MHz, 18 V SID 28006"},
        {"LNB supply alone, no modulation", ch(0x4 | 0x400 | 0x4000, 0, 0, 12000, 0), "Sat. 12.000 MHz LNB 18 V"},
        {"FEC 1/2, 3/4, 7/8", ch(0x4 | 0x800, 5, 0, 1, 0), "Sat. 0.001 MHz - 7/8"},
        {"flags without frequency show nothing of it", ch(0x800 | 0x200, 4, 0, 1, 1), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t text[256];
        KELDREM_TUNER_2_TEXT(&c.t, text);
        EXPECT_EQ(STR_TEXT(text), c.want);
    }
    // Indexed by FEC code: code 4 gives 5, as in 5/6 above, and code 5 gives 7, as in 7/8. Code 0
    // has no numerator.
    const uint32_t numerators[] = {0, 1, 2, 3, 5, 7, 8};
    for (uint16_t code = 0; code <= 6; code++) EXPECT_EQ(KELDREM_TUNER_FEC_NUMERATOR(code), numerators[code]);
}

TEST(TunerChannel, RecordBytesAreBigEndian)
{
    KELDREM_TUNER_CHANNEL t{};
    // The numeric fields use the byte values 01 to 1E once each, so a swapped or misplaced byte
    // cannot match by chance.
    t.fec = 0x0102;
    t.inversion = 0x0304;
    t.flags = 0x05060708;
    STR_C2P("A name longer than twenty-five characters", t.preset);
    t.preset[0] = 30;   // over the limit: cut on the way out
    t.modulation = 0x090A;
    t.oscillator = 0x0B0C0D0E;
    t.sid = 0x0F101112;
    t.symbolRate = 0x13141516;
    t.lnb = 0x1718191A;
    t.frequency = 0x1B1C1D1E;
    uint8_t b[KELDREM_TUNER_SIZE];
    // Filled with a non-zero byte first, so the zeros expected from offset 56 on must come from
    // the writer.
    memset(b, 0xEE, sizeof b);
    KELDREM_TUNER_WRITE(&t, b);
    const struct { uint32_t off, value; } words[] = {
        {4, 0x05060708}, {36, 0x0B0C0D0E}, {40, 0x0F101112}, {44, 0x13141516}, {48, 0x1718191A}, {52, 0x1B1C1D1E},
    };
    for (const auto &w : words) EXPECT_EQ(CORE_GET_BE32(b + w.off), w.value) << w.off;
    EXPECT_EQ(CORE_GET_BE16(b + 0), 0x0102);
    EXPECT_EQ(CORE_GET_BE16(b + 2), 0x0304);
    EXPECT_EQ(CORE_GET_BE16(b + 34), 0x090A);
    // The length byte at 8 and 25 characters end at offset 33, right before the modulation at 34;
    // a longer name would run into it.
    EXPECT_EQ(b[8], 25);
    for (uint32_t i = 56; i < KELDREM_TUNER_SIZE; i++) EXPECT_EQ(b[i], 0) << i;
    KELDREM_TUNER_CHANNEL back;
    KELDREM_TUNER_READ(b, &back);
    EXPECT_EQ(back.frequency, t.frequency);
    EXPECT_EQ(back.fec, t.fec);
    EXPECT_EQ(back.preset[0], 25);
    EXPECT_EQ(memcmp(back.preset + 1, t.preset + 1, 25), 0);
}

TEST_F(Hooks, DeviceTablesBroadcastTheirChangesAndInstallingTwiceAddsNothing)
{
    start();
    _KELDACM_IMC_RESET();
    // Drops whatever earlier steps recorded, so the counts below start from zero.
    gEvents.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(0x6D746573, catcher, 0, 0, 0, 0, 0);
    const uint32_t device = insert("DEVE", {}, "VTR");
    EXPECT_EQ(gEvents, std::vector<uint32_t>{KELDREM_EVENT_CONFIG_CHANGED * 10});
    insert("DEVP", {{"DEVE", device}, {"KIND", 1}});
    insert("DEST", {}, "Not a device");
    // Three inserts but two events: DEVE and DEVP broadcast, DEST does not.
    EXPECT_EQ(gEvents.size(), 2u);

    // Compared with the count after start() rather than a fixed number, so adding a hook does not
    // break the test.
    const uint32_t before = gNUM_NTMHOOKS;
    KELDREM_DB_INSTALL_HOOKS();
    EXPECT_EQ(gNUM_NTMHOOKS, before);
    _KELDACM_IMC_RESET();
}
