// Material specifications: the record's bytes through its converter, the
// component specs of destinations and sources, file specs completed, the
// players' clip specs and the summary line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keld_paths.h"
#include "app/matspec.h"
#include "app/swixel.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/smpte.h"

#include "rembase.h"

namespace {

// For fields that hold zero-terminated text, such as the clip's url. Names and paths are
// length-prefixed strings and go through STR_TEXT instead.
std::string cstr(const uint8_t *p) { return reinterpret_cast<const char *>(p); }

// Writes a length byte followed by the characters. No capacity is passed, so the text has to fit
// the field it goes to.
void setName(uint8_t *dst, const char *s) { STR_C2P(s, dst); }

// A spec with every framework field set to a value whose bytes differ, and
// the modules' bytes patterned.
KELD_MATERIAL_SPEC sample()
{
    KELD_MATERIAL_SPEC s;
    auto *b = reinterpret_cast<uint8_t *>(&s);
    // Byte i holds i * 7 + 3 modulo 256: 3, 10, 17 and so on, with byte 36 at 255 and byte 37 at
    // 6. Neighbours always differ, so a swap of two adjacent bytes shows. The named fields are set
    // after this, because the pattern covers the whole record.
    for (uint32_t i = 0; i < sizeof s; i++) b[i] = uint8_t(i * 7 + 3);
    s.kind = KELD_MATERIAL_KIND_FILE;
    s.materialFlags = 0x80100200;
    s.specFlags = 0x01020308;
    s.materialId = 0x11223344;
    s.containerId = 0x55667788;
    s.masterId = 0x99AABBCC;
    s.flavor = CP_FOURCC("DVCA");
    s.track = 0x01000002;
    s.component = 0x03000004;
    s.status = 0x05060708;
    s.typeWord = 0x0A0B0C0D;
    s.cdTrack = 0x1234;
    s.trim[KELD_MATERIAL_TRIM_PLAYER] = 0x0F0E0D0C;
    s.dataSize = 0x00010203;
    s.container.present = 1;
    s.bandwidth = 0xFEDCBA98;
    s.wireIn = 0x13579BDF;
    s.wireOut = 0x2468ACE0;
    s.selStart = 0x31415926;
    s.selLength = 0x27182818;
    s.slot = 0x00000007;
    return s;
}

// A byte offset in the converted record and the number expected there when four bytes are read
// big-endian.
struct Field {
    uint32_t offset;
    uint32_t value;
};

}  // namespace

TEST(MaterialSpec, TheConverterWritesTheFieldsBigEndianAndCarriesTheRest)
{
    const KELD_MATERIAL_SPEC native = sample();
    // The converter works in place, so it gets a copy and the native record stays as the reference
    // for the untouched bytes and the way back.
    KELD_MATERIAL_SPEC wire = native;
    _KELD_SWXL_MATERIAL(&wire);
    const auto *w = reinterpret_cast<const uint8_t *>(&wire);
    const auto *n = reinterpret_cast<const uint8_t *>(&native);
    // The offsets are literal numbers rather than offsetof, so a field that moves in the struct
    // fails here instead of silently changing the stored layout. The values repeat what sample()
    // sets, and the two have to be changed together.
    const Field fields[] = {
        {0, 1},          {4, 0x80100200},  {8, 0x01020308},  {112, 0x11223344}, {180, 0x55667788},
        {248, 0x99AABBCC}, {252, CP_FOURCC("DVCA")}, {256, 0x01000002}, {260, 0x03000004},
        {264, 0x05060708}, {300, 0x0A0B0C0D}, {340, 0x0F0E0D0C}, {3044, 0x00010203}, {3048, 1},
        {3776, 0xFEDCBA98}, {3780, 0x13579BDF}, {3788, 0x2468ACE0}, {3792, 0x31415926},
        {3796, 0x27182818}, {3800, 7},
    };
    for (const Field &f : fields) EXPECT_EQ(CORE_GET_BE32(w + f.offset), f.value) << "offset " << f.offset;
    // The CD track is 16 bits wide, so it is checked byte by byte: 0x1234 gives 0x12, then 0x34.
    // Offset 306, right behind it, is among the bytes that must not change.
    EXPECT_EQ(w[304], 0x12);
    EXPECT_EQ(w[305], 0x34);
    // Names, the file name and the modules' bytes pass untouched.
    for (uint32_t off : {12u, 111u, 116u, 179u, 184u, 247u, 306u, 344u, 407u, 3052u, 3115u, 3804u, 3879u})
        EXPECT_EQ(w[off], n[off]) << "offset " << off;
    // And back: the same record.
    _KELD_SWXL_MATERIAL(&wire);
    // Swapping twice restores the record, so one converter serves both directions. The comparison
    // covers the full size, including bytes that the table above does not name.
    EXPECT_EQ(memcmp(&wire, &native, sizeof wire), 0);
}

// Completing a spec can change its file name and its file-name flag. The return value is 1 in all
// four cases, so a caller cannot tell from it whether anything was changed.
TEST(MaterialSpec, AFileSpecTakesItsNameAsFileNameUnlessBit31Says)
{
    struct Case {
        const char *what;
        uint32_t kind, flags;
        const char *fileName;
        const char *wantFile;
        bool wantFlag;
    } cases[] = {
        {"empty file name: the name", 1, 0, "", "Intro", true},
        {"bit 31: stays empty, flag cleared", 1, 0x80000000, "", "", false},
        {"a file name is kept", 1, 0, "intro.mov", "intro.mov", true},
        {"not a file: untouched", 4, 0, "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_MATERIAL_SPEC s{};
        s.kind = c.kind;
        s.materialFlags = c.flags;
        // The flag is set before each call, so a false wantFlag proves that the call cleared it. A
        // true one shows only that the flag was left standing.
        s.specFlags = KELD_MATERIAL_SF_FILE_NAME;
        setName(s.name, "Intro");
        setName(s.fileName, c.fileName);
        EXPECT_EQ(KELD_MATERIAL_VALIDATE_SPEC(&s), 1);
        EXPECT_EQ(STR_TEXT(s.fileName), c.wantFile);
        EXPECT_EQ((s.specFlags & KELD_MATERIAL_SF_FILE_NAME) != 0, c.wantFlag);
    }
}

// The line is built from the kind's text, then the file name, the container after "in" and the
// place after "@". Each case fills only the fields it is about; the rest of the spec is zero.
TEST(MaterialSpec, SummaryLines)
{
    TEST_RESET_CORE();
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    struct Case {
        const char *what;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        void (*fill)(KELD_MATERIAL_SPEC &s);
        // Null means that the wanted text is put together in the loop, from the component and
        // track tables.
        const char *want;
    } cases[] = {
        {"nothing for kind 0", [](KELD_MATERIAL_SPEC &s) { s.flavor = CP_FOURCC("DVCA"); }, ""},
        {"file with name, container, station",
         [](KELD_MATERIAL_SPEC &s) {
             s.kind = 1;
             s.specFlags = KELD_MATERIAL_SF_FILE_NAME;
             setName(s.fileName, "intro.mov");
             s.container.present = 1;
             setName(s.container.name, "News");
             s.station.present = 1;
             setName(s.station.name, "Edit1");
         },
         "Material File \"intro.mov\" in \"News\" @ Edit1"},
        {"storage without flag 0x8 shows no file name",
         [](KELD_MATERIAL_SPEC &s) {
             // A file name is stored but specFlags stays 0, so the flag and not the text decides
             // whether the name is shown.
             s.kind = 2;
             setName(s.fileName, "x");
             s.station.present = 1;
             setName(s.station.name, "Vault");
         },
         "External Storage @ Vault"},
        {"signal at a station's device",
         [](KELD_MATERIAL_SPEC &s) {
             s.kind = 4;
             // With both marked present the two names are joined by a colon, "CamA:R1"; the second
             // location further down is joined by a full stop, "CamA.Rack2".
             s.station.present = s.device.present = 1;
             setName(s.station.name, "CamA");
             setName(s.device.name, "R1");
         },
         "External Signal @ CamA:R1"},
        {"signal: container first, device alone",
         [](KELD_MATERIAL_SPEC &s) {
             s.kind = 4;
             s.container.present = s.device.present = 1;
             setName(s.container.name, "Studio");
             setName(s.device.name, "R1");
         },
         "External Signal in \"Studio\" @ R1"},
        {"signal at a station's second location",
         [](KELD_MATERIAL_SPEC &s) {
             s.kind = 4;
             s.station.present = s.location2.present = 1;
             setName(s.station.name, "CamA");
             setName(s.location2.name, "Rack2");
         },
         "External Signal @ CamA.Rack2"},
        {"a name not marked present is not shown",
         [](KELD_MATERIAL_SPEC &s) {
             s.kind = 2;
             setName(s.station.name, "Ghost");
         },
         "External Storage"},
        {"component, flavour and track named; unknown flavour",
         [](KELD_MATERIAL_SPEC &s) {
             s.kind = 2;
             // The ids come from the first table rows and the wanted names from the same rows, so
             // editing the tables does not break the case. The flavour is one that has to fall
             // back to "Unknown Flavor".
             s.component = gcKELDINIT_COMP[0].id;
             s.flavor = CP_FOURCC("zzzz");
             s.track = gcKELDINIT_TRACK[0].id;
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_MATERIAL_SPEC s{};
        c.fill(s);
        uint8_t text[256];
        // The capacity counts characters without the length byte, hence 255 for a buffer of 256.
        KELD_MATERIAL_2_SUMARY(&s, text, 255);
        if (c.want) {
            EXPECT_EQ(STR_TEXT(text), c.want);
        } else {
            const std::string want = std::string("External Storage C=[") + gcKELDINIT_COMP[0].name +
                                     "] F=[Unknown Flavor] T=[" + gcKELDINIT_TRACK[0].name + "]";
            EXPECT_EQ(STR_TEXT(text), want);
        }
    }
    // A network stream shows its address; a small capacity cuts the line.
    KELD_MATERIAL_SPEC s{};
    s.kind = KELD_MATERIAL_KIND_STREAM;
    CLS_ADR_INIT(&s.address);
    uint8_t adr[256], text[256];
    // The wanted address text comes from the address formatter itself, so the check is about its
    // place in the line and not about how a fresh address reads.
    CLS_ADR_TO_STRING(&s.address, adr);
    KELD_MATERIAL_2_SUMARY(&s, text, 255);
    EXPECT_EQ(STR_TEXT(text), "Network Stream @ " + STR_TEXT(adr));
    KELD_MATERIAL_2_SUMARY(&s, text, 10);
    // text[0] is the length byte, so this bounds the characters written by the capacity of 10.
    EXPECT_LE(text[0], 10);
    CP_RES_RESET();
    TEST_RESET_CORE();
}

/* ---- clip specs --------------------------------------------------------------------------- */

namespace {
// The container that resolveFake hands out. The fixture refills it before each test, and a test
// may change it before converting a spec.
KELD_MATERIAL_CONTAINER sContainer;
int32_t resolveFake(uint32_t id, KELD_MATERIAL_CONTAINER *out)
{
    // Id 77 is the one container that exists here. For another id the output is left alone and 0
    // is returned.
    if (id != 77) return 0;
    *out = sContainer;
    return 1;
}

// Gives each test a file spec in a folder container, resolved through the fake handler, and an
// empty clip to convert into. A test then changes just the fields it is about.
struct ClipSpecs : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        // The expected time codes rest on 25 frames a second: a selection start of 25 is one
        // second.
        SMPTE_SET_FORMAT(SMPTE_F_25);
        gKELD_MATERIAL_HANDLERS.resolveContainer = resolveFake;
        sContainer = {};
        sContainer.kind = KELD_CONTAINER_KIND_FOLDER;
        sContainer.flavor = CP_FOURCC("DVCA");
        setName(sContainer.path, "/media/news");
        strcpy(sContainer.url, "[v=media][l=news]");
        spec = {};
        spec.kind = KELD_MATERIAL_KIND_FILE;
        spec.containerId = 77;
        setName(spec.fileName, "Intro");
        spec.typeWord = 0x4D4F4F56;
        spec.trim[KELD_MATERIAL_TRIM_PLAYER] = 0x1234;
    }
    void TearDown() override
    {
        // The handler table is global, so a fake left in it would also serve the tests that run
        // later.
        gKELD_MATERIAL_HANDLERS = {};
        TEST_RESET_CORE();
    }
    // Turns a packed time word into text so that a failed check prints a readable time. The 11
    // characters of "00:00:01:00" and the length byte fit the 16 bytes.
    static std::string tc(uint32_t w)
    {
        const SMPTERec r = SMPTE_FROM_WORD(w);
        uint8_t t[16];
        SMPTE_TIME2STRING(&r, t, 1);
        return STR_TEXT(t);
    }
    KELD_MATERIAL_SPEC spec{};
    MPR_CLIPSPEC clip{};
};
}  // namespace

TEST_F(ClipSpecs, AFolderContainerGivesPathAddressAndSelection)
{
    // Start and length are counted in frames: 25 gives the in point 00:00:01:00, and 25 + 50 = 75
    // gives the out point 00:00:03:00.
    spec.selStart = 25;
    spec.selLength = 50;
    ASSERT_EQ(KELD_MATERIAL_TO_MPRSPEC(&spec, &clip), 1);
    EXPECT_EQ(clip.flags, uint32_t(MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL | MPR_CLIP_F_PATH | MPR_CLIP_F_URL |
                                   MPR_CLIP_F_SELECTION));
    EXPECT_EQ(STR_TEXT(clip.name), "Intro");
    EXPECT_EQ(STR_TEXT(clip.path), "/media/news");
    // The container's address is extended by the file name as a further [f=...] part.
    EXPECT_EQ(cstr(clip.url), "[v=media][l=news][f=Intro]");
    EXPECT_EQ(clip.material[0], 0x4D4F4F56u);
    EXPECT_EQ(clip.material[1], 0x1234u);
    EXPECT_EQ(clip.timeFlags, uint32_t(MPR_CLIP_T_IN | MPR_CLIP_T_OUT));
    EXPECT_EQ(tc(clip.inPoint), "00:00:01:00");
    EXPECT_EQ(tc(clip.outPoint), "00:00:03:00");
}

// Every case carries the same CD track, duration and wire points. The container's kind and
// flavour, with the CD mark, select which of them reach the clip: the wire flavour gives 2 s to 5
// s, a marked CD gives track 3 and no times, and the other rows with times run from 0 to the 4 s
// duration.
TEST_F(ClipSpecs, TheContainerDecidesTheTimes)
{
    struct Case {
        const char *what;
        uint16_t kind;
        uint32_t flavor;
        uint32_t cdMark, materialFlags;
        // Flags are written as numbers here. The bit 0x400 is wanted in exactly the two rows whose
        // material flags hold KELD_MATERIAL_MF_PASS.
        uint32_t wantFlags, wantTime;
        const char *in, *out;
        uint16_t track;
    } cases[] = {
        {"no selection: the duration", 3, CP_FOURCC("DVCA"), 0, 0, 0x9B, 0x3, "00:00:00:00", "00:00:04:00", 0},
        {"CD track, passed on", 3, CP_FOURCC("CDAU"), 1, KELD_MATERIAL_MF_PASS, 0x49B, 0x10, "00:00:00:00",
         "00:00:00:00", 3},
        {"CD flavour without the mark: times", 3, CP_FOURCC("CDAU"), 0, 0, 0x9B, 0x3, "00:00:00:00", "00:00:04:00",
         0},
        {"wire points", 3, CP_FOURCC("WIRE"), 0, 0, 0x9B, 0x3, "00:00:02:00", "00:00:05:00", 0},
        {"other storage: times, no path", 5, CP_FOURCC("DVCA"), 0, 0, 0x12, 0x3, "00:00:00:00", "00:00:04:00", 0},
        {"unknown kind: name only", 1, CP_FOURCC("DVCA"), 0, KELD_MATERIAL_MF_PASS, 0x402, 0, "00:00:00:00",
         "00:00:00:00", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sContainer.kind = c.kind;
        sContainer.flavor = c.flavor;
        spec.trim[KELD_MATERIAL_TRIM_CD_MARK] = c.cdMark;
        spec.materialFlags = c.materialFlags;
        spec.cdTrack = 3;
        spec.duration.seconds = 4;
        const SMPTERec in{0, 0, 2, 0}, out{0, 0, 5, 0};
        spec.wireIn = SMPTE_TO_WORD(&in);
        spec.wireOut = SMPTE_TO_WORD(&out);
        // Cleared for each case, so that a track or time from the case before cannot pass for a
        // result of this one.
        clip = {};
        // An unknown container kind still succeeds: the clip then has its name but neither times
        // nor path.
        EXPECT_EQ(KELD_MATERIAL_TO_MPRSPEC(&spec, &clip), 1);
        EXPECT_EQ(clip.flags, c.wantFlags);
        EXPECT_EQ(clip.timeFlags, c.wantTime);
        EXPECT_EQ(tc(clip.inPoint), c.in);
        EXPECT_EQ(tc(clip.outPoint), c.out);
        EXPECT_EQ(clip.cdTrack, c.track);
    }
}

TEST_F(ClipSpecs, StreamsAndDataBlocksWithoutAContainer)
{
    // Without a container id the spec's own address, and after that its data block, supplies the
    // clip.
    spec.containerId = 0;
    CLS_ADR_INIT(&spec.address);
    spec.address.kind = CLS_ADR_KIND_TCPIP;
    setName(spec.address.host, "10.0.0.9");
    spec.address.port = 5004;
    ASSERT_EQ(KELD_MATERIAL_TO_MPRSPEC(&spec, &clip), 1);
    EXPECT_EQ(clip.flags, uint32_t(MPR_CLIP_F_URL));
    uint8_t adr[256];
    CLS_ADR_TO_STRING(&spec.address, adr);
    // The address replaces the file name as the clip's name, although the spec still holds
    // "Intro".
    EXPECT_EQ(STR_TEXT(clip.name), STR_TEXT(adr));
    // For a stream the url field holds the raw address record and not text, so cstr() must not be
    // used on it.
    EXPECT_EQ(memcmp(clip.url, &spec.address, sizeof spec.address), 0);

    // The data block is copied into a block of the clip's own.
    const char bytes[] = "still frame";
    // The address kind is taken back to 0 so that the clip is made from the data block and not
    // from the stream address.
    spec.address.kind = 0;
    spec.materialFlags = KELD_MATERIAL_MF_DATA;
    // The size includes the terminating zero: 11 characters and one more make 12 bytes.
    spec.dataBlock = KELD_MATERIAL_DATA_NEW(bytes, sizeof bytes);
    spec.dataSize = sizeof bytes;
    clip = {};
    ASSERT_EQ(KELD_MATERIAL_TO_MPRSPEC(&spec, &clip), 1);
    EXPECT_EQ(clip.flags, uint32_t(MPR_CLIP_F_DATA));
    EXPECT_EQ(STR_TEXT(clip.name), "Intro");
    // Different handles mean two separate blocks, so the clip's copy and the spec's original are
    // each disposed of on their own.
    ASSERT_NE(clip.material[1], spec.dataBlock);
    uint32_t size = 0;
    const void *copy = KELD_MATERIAL_DATA_GET(clip.material[1], &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, sizeof bytes);
    EXPECT_EQ(memcmp(copy, bytes, sizeof bytes), 0);
    KELD_MATERIAL_DATA_DISPOSE(&clip.material[1]);
    EXPECT_EQ(clip.material[1], 0u);

    // A handle that names nothing sets no flag and is reported.
    KELD_MATERIAL_DATA_DISPOSE(&spec.dataBlock);
    clip = {};
    EXPECT_EQ(KELD_MATERIAL_TO_MPRSPEC(&spec, &clip), 0);
    EXPECT_EQ(clip.flags, 0u);
    EXPECT_NE(TEST_FILED_MESSAGES().find("data block is missing"), std::string::npos);
}

/* ---- destinations and sources ----------------------------------------------------------- */

namespace {
// Fills the base with a destination or source and its components, for the tests that turn such
// records into material specs.
struct Components : RemBase {
    // A destination or source of the kind with slot 7 in its properties,
    // and two components whose specs carry ids, names and patterned bytes.
    uint32_t add(const char (&table)[5], const char (&components)[5], uint16_t kind, uint32_t cursorFlags = 3)
    {
        uint8_t props[8368] = {};
        memcpy(props, &kind, 2);
        const uint16_t slot = 7;
        memcpy(props + 268, &slot, 2);
        const uint32_t id = insert(table, {}, "Playout", 0, {"DATA", props, sizeof props});
        for (uint32_t i = 0; i < 2; i++) {
            KELD_MATERIAL_SPEC s = sample();
            // Unlike the 7 in the parent's properties, so a test can tell a slot taken from the
            // parent from one left as stored.
            s.slot = 99;
            setName(s.name, "Stored");
            insert(components, {{table, id}}, nullptr, 0, {"DATA", &s, sizeof s}, cursorFlags);
        }
        return id;
    }
};
}  // namespace

// Each component is read into the caller's array, its slot is replaced by the destination's, and
// its name, material id and master id are cleared. The container id and the modules' bytes stay as
// stored.
TEST_F(Components, ADestinationsSpecsGetItsSlotAndLoseTheirIds)
{
    start();
    const uint32_t pool = add("DEST", "DSTC", 1);
    const uint32_t edit = add("DEST", "DSTC", 4);
    // Starts as null; the call creates the array. It belongs to the caller, who frees it with
    // MEM_DISPOSE_PTR.
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint32_t n = 0;
    uint8_t props[8368], name[64];
    ASSERT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, pool, &specs, &n, props, name), 1);
    ASSERT_EQ(n, 2u);
    ASSERT_EQ(MEM_DB_OBJCOUNT(specs, KELD_MATERIAL_SPEC_SIZE), 2u);
    EXPECT_EQ(STR_TEXT(name), "Playout");
    EXPECT_EQ(props[0] | props[1] << 8, 1);
    const KELD_MATERIAL_SPEC want = sample();
    for (uint32_t i = 0; i < n; i++) {
        EXPECT_EQ(specs[i].slot, 7u);
        EXPECT_EQ(specs[i].materialId, 0u);
        EXPECT_EQ(specs[i].name[0], 0);
        EXPECT_EQ(specs[i].masterId, 0u);
        EXPECT_EQ(specs[i].containerId, want.containerId);
        EXPECT_EQ(memcmp(specs[i].modules3804, want.modules3804, sizeof want.modules3804), 0);
    }
    // Appended to what the array holds; a pool-less kind gives slot 0.
    ASSERT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, edit, &specs, &n, nullptr, nullptr), 1);
    // The count is the array's total and not what this call added: two from the pool and two from
    // the edit destination.
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(specs[1].slot, 7u);
    EXPECT_EQ(specs[2].slot, 0u);
    EXPECT_EQ(specs[3].slot, 0u);
    MEM_DISPOSE_PTR(&specs);
}

TEST_F(Components, ResultsFollowWhatWasAskedFor)
{
    start();
    const uint32_t dest = add("DEST", "DSTC", 2);
    const uint32_t empty = insert("DEST", {}, "Empty");
    KELD_MATERIAL_SPEC *specs = nullptr;
    // A value no result here produces, so a count that was written can be told from one left
    // alone.
    uint32_t n = 55;
    EXPECT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, dest, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, dest, nullptr, &n, nullptr, nullptr), 1);
    EXPECT_EQ(n, 2u);
    // Specs asked for without a count make the result 0, yet the two specs are in the array, which
    // still has to be freed.
    EXPECT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, dest, &specs, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(MEM_DB_OBJCOUNT(specs, KELD_MATERIAL_SPEC_SIZE), 2u);
    // A destination that is not there touches nothing.
    n = 55;
    EXPECT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, 0x7777, &specs, &n, nullptr, nullptr), 0);
    EXPECT_EQ(n, 55u);
    EXPECT_EQ(MEM_DB_OBJCOUNT(specs, KELD_MATERIAL_SPEC_SIZE), 2u);
    // One without components counts none.
    EXPECT_EQ(KELD_MATERIAL_DEST2MATERIALS(0, empty, &specs, &n, nullptr, nullptr), 1);
    // No component was added, and the count again reports what the array holds: the two specs from
    // before.
    EXPECT_EQ(n, 2u);
    MEM_DISPOSE_PTR(&specs);
}

TEST_F(Components, ASourceIsReadOnlyForItsPropertiesOrName)
{
    start();
    const uint32_t src = add("SORC", "SRCC", 1);
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(KELD_MATERIAL_SOURCE2MATERIALS(0, src, &specs, &n, nullptr, nullptr), 1);
    ASSERT_EQ(n, 2u);
    // Unlike a destination, a source does not put its own slot 7 into the specs; the ids are
    // cleared all the same.
    EXPECT_EQ(specs[0].slot, 99u);   // as stored
    EXPECT_EQ(specs[0].materialId, 0u);
    MEM_DISPOSE_PTR(&specs);

    // Components of a source record that is gone: counted without it, but
    // its name cannot be had.
    const uint32_t gone = 0x6666;
    KELD_MATERIAL_SPEC s = sample();
    // The extra cursor flag lets the component be stored although the source it points to does not
    // exist.
    insert("SRCC", {{"SORC", gone}}, nullptr, 0, {"DATA", &s, sizeof s}, 3 | NTM_CURS_F_NO_RELATION_CHECK);
    n = 0;
    EXPECT_EQ(KELD_MATERIAL_SOURCE2MATERIALS(0, gone, nullptr, &n, nullptr, nullptr), 1);
    EXPECT_EQ(n, 1u);
    uint8_t name[64];
    // The same call as above except for the name. Asking for it makes the source record necessary,
    // and the result turns from 1 to 0.
    EXPECT_EQ(KELD_MATERIAL_SOURCE2MATERIALS(0, gone, nullptr, &n, nullptr, name), 0);
}
