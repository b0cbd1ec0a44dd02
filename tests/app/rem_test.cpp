// The resource base: its schema made in an empty folder and upgraded on a
// later start, the default rows offered at every start, the clean-up of
// stations' rows, the cascades, and the vocabulary look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keld_paths.h"
#include "app/appl.h"
#include "app/flav.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "app/vocab.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/fieldtext.h"
#include "db/job.h"
#include "db/table.h"
#include "support/support.h"

#include "rembase.h"

// Starts the engine on a fresh folder and checks what it leaves in the base, then edits, removes
// or adds rows and checks them again after a restart or a drain. Reads and writes go through the
// fixture's helpers, which open a cursor on the base by its id, so the engine or a mounted base
// must be there first. Counts and ids come from the shipped resources, so a change to the default
// rows changes the numbers here. The vocabulary test stands apart: it uses no fixture and starts
// no engine.
TEST_F(RemBase, AFreshStartMakesTheSchemaAndTheDefaultRows)
{
    start();
    NTM_BASE *base = gKELDREM_ENG->base;
    // FLAV is counted up front and asserted by itself below; the loop adds each listed table found
    // in the base and stops at the entry whose code is zero. The total of 27 is therefore FLAV
    // plus 26 from the list.
    uint32_t tables = KELDREM_BASE_ID == kBase ? 1 : 0;   // 'FLAV'
    for (const KELDREM_TABLE_DEF *t = gcKELDREM_TABLES; t->table; t++)
        if (_NTM_BASE_TABLE_FIND(base, t->table)) tables++;
    EXPECT_TRUE(_NTM_BASE_TABLE_FIND(base, KELD_FLAV_TABLE_ID));
    EXPECT_EQ(tables, 27u);
    struct Want { const char table[5], field[5]; uint16_t type; uint32_t size, flags; };
    // Sizes are in bytes, and a string's size includes its length byte: STR31 takes 32 and STR15
    // takes 16. Codes shorter than four letters are padded with spaces, as in "ID  ".
    const Want want[] = {
        {"FLAV", "NAME", NTM_TYPE_STR31, 32, 0x4C},  {"FLAV", "FLAV", NTM_TYPE_HEX, 4, 0x28},
        {"DEST", "DATA", NTM_TYPE_BLOB, 8368, 0x30}, {"DSTC", "DATA", NTM_TYPE_BLOB, 3880, 0x30},
        {"COMP", "COLO", NTM_TYPE_BLOB, 6, 0},       {"COMP", "CUNT", NTM_TYPE_USHORT, 2, 0},
        {"TMAP", "FLAV", NTM_TYPE_RECID, 4, 0xC4},   {"PRFI", "BOOL", NTM_TYPE_BOOL, 1, 0},
        {"DEVE", "DATE", NTM_TYPE_HEX, 4, 0x0D},     {"DEVE", "DATA", NTM_TYPE_BLOB, 2000, 0x01},
        {"DEVT", "ID  ", NTM_TYPE_RECID, 4, 0x04},   {"WIRE", "DESC", NTM_TYPE_STR15, 16, 0},
        {"TUNR", "DATA", NTM_TYPE_BLOB, 80, 0x20},   {"VISE", "DATA", NTM_TYPE_BLOB, 200, 0x30},
    };
    for (const Want &w : want) {
        const NTM_FIELD *f = NTM_BASE_TABLE_FIELD_GET(base, fourcc(w.table), fourcc(w.field));
        ASSERT_NE(f, nullptr) << w.table << "." << w.field;
        EXPECT_EQ(f->type, w.type) << w.table << "." << w.field;
        EXPECT_EQ(f->size, w.size) << w.table << "." << w.field;
        // Only the low byte is compared, so flag bits above 0xFF can differ without failing here.
        EXPECT_EQ(f->flags & 0xFF, w.flags) << w.table << "." << w.field;
    }
    struct Rel { const char table[5], field[5], related[5], key[5]; };
    const Rel rels[] = {
        {"DSTC", "DEST", "DEST", "NAME"}, {"COTR", "DATA", "FLAV", "NAME"}, {"PRFV", "PRFI", "PRFI", "NULL"},
        {"WIRE", "TO  ", "DEVP", "NAME"}, {"DEVT", "ID  ", "TRCK", "NAME"}, {"LIBR", "LOCA", "LOCA", "NAME"},
    };
    for (const Rel &r : rels) {
        NTM_TABLE *t = _NTM_BASE_TABLE_FIND(base, fourcc(r.table));
        ASSERT_NE(t, nullptr) << r.table;
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&t->view, fourcc(r.field));
        ASSERT_NE(f, nullptr) << r.table << "." << r.field;
        EXPECT_EQ(f->relTable, fourcc(r.related)) << r.table << "." << r.field;
        EXPECT_EQ(f->relKey, fourcc(r.key)) << r.table << "." << r.field;
    }
    for (const char *t : {"DEVI", "DEVE", "DEST", "SORC", "DSTC", "SRCC", "TUNR"})
        EXPECT_TRUE(_NTM_BASE_TABLE_FIND(base, fourcc(t))->view.d.flags & NTM_TABLE_F_EDIT_HOOK) << t;
    EXPECT_TRUE(_NTM_BASE_TABLE_FIND(base, CP_FOURCC("LOCA"))->view.d.flags & NTM_TABLE_F_NO_RELATION_CHECK);

    EXPECT_EQ(ids(CP_FOURCC("DEVE")), std::vector<uint32_t>{1});
    EXPECT_EQ(ids(CP_FOURCC("DEVP")), std::vector<uint32_t>{1});
    EXPECT_EQ(textOf("DEVE", 1, "NAME"), "Network");
    const std::pair<const char *, size_t> counts[] = {
        {"FLAV", 80}, {"PROP", 41}, {"TRCK", 59}, {"COMP", 37}, {"BFLV", 6},
        {"COMO", 12}, {"COTR", 75}, {"LANG", 6},  {"VISE", 4},  {"PRFO", 4},
    };
    for (const auto &[t, n] : counts) EXPECT_EQ(ids(fourcc(t)).size(), n) << t;
    // The ids fall into four blocks, each starting 256 above the last: 1 to 4, 0x101 to 0x103,
    // 0x201 to 0x205 and 0x301 to 0x303. That is 4 + 3 + 5 + 3 = 15 rows, the count expected again
    // after the restart.
    EXPECT_EQ(ids(CP_FOURCC("PRFI")),
              (std::vector<uint32_t>{1, 2, 3, 4, 257, 258, 259, 513, 514, 515, 516, 517, 769, 770, 771}));
    EXPECT_EQ(textOf("PROP", CP_FOURCC("PTYP"), "NAME"), "Pakage Type");
    EXPECT_EQ(textOf("FLAV", CP_FOURCC("DVCA"), "NAME"), "DVCAM");

    // The flavour table shows codes and flag words through its hooks.
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, KELD_FLAV_TABLE_ID, nullptr, CP_FOURCC("DVCA"), 0);
    ASSERT_NE(c, nullptr);
    uint8_t t[256];
    ASSERT_EQ(NTM_CURS_DATA_TO_STRING(c, 0, CP_FOURCC("FLAV"), 0, t), 1);
    EXPECT_EQ(text(t), "DVCA");
    ASSERT_EQ(NTM_CURS_DATA_TO_STRING(c, 0, CP_FOURCC("FLAG"), 0, t), 1);
    EXPECT_EQ(text(t), "[FORMAT][TRACKS][CONTAINER]");
    NTM_CURS_DISPOSE(&c);

    // A second start adds nothing.
    restart();
    for (const auto &[t, n] : counts) EXPECT_EQ(ids(fourcc(t)).size(), n) << t;
    EXPECT_EQ(count("PRFI"), 15u);
    EXPECT_EQ(count("DEVE"), 1u);
    // The mounted properties table hides its flags.
    EXPECT_TRUE(NTM_BASE_TABLE_FIELD_GET(gKELDREM_ENG->base, CP_FOURCC("PROP"), CP_FOURCC("FLAG"))->flags &
                NTM_FIELD_F_HIDDEN);
}

TEST_F(RemBase, ALaterStartKeepsEditsAndOffersMissingRowsAgain)
{
    start();
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kBase, CP_FOURCC("PROP"), nullptr, CP_FOURCC("TITL"), 3);
    ASSERT_NE(c, nullptr);
    // The edit is made on the selection, not on the record: the record goes into the selection,
    // the new text is set there, and the modify call writes it to the base.
    NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
    _KELDREM_SET_TEXT(c, CP_FOURCC("NAME"), 0, "Song Title");
    ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    remove("PROP", CP_FOURCC("TAGS"));
    remove("FLAV", CP_FOURCC("WAVE"));
    remove("PRFO", 2);
    // The outer list is read once, before the first removal, so deleting does not disturb the
    // loop. The inner call reads the table afresh and stops the removals at one row: of 75, the 74
    // lowest ids go and the highest stays.
    for (uint32_t id : ids(CP_FOURCC("COTR")))
        if (ids(CP_FOURCC("COTR")).size() > 1) remove("COTR", id);
    // With this row in place the table is not empty at the restart, although its default row 1 is
    // gone.
    insert("DEVE", {}, "Edit Suite");
    remove("DEVE", 1);
    restart();
    EXPECT_EQ(textOf("PROP", CP_FOURCC("TITL"), "NAME"), "Song Title");
    EXPECT_EQ(textOf("PROP", CP_FOURCC("TAGS"), "NAME"), "Tags");
    EXPECT_EQ(textOf("FLAV", CP_FOURCC("WAVE"), "NAME"), "WAVE Audio");
    // Still 41: the removed TAGS row came back, and the renamed TITL row was not joined by a
    // second copy.
    EXPECT_EQ(count("PROP"), 41u);
    // COTR and DEVE behave unlike PROP: with one row left they are not filled up again, so the 74
    // removed rows stay away and DEVE 1 reads as empty text.
    EXPECT_EQ(count("COTR"), 1u);
    EXPECT_EQ(count("DEVE"), 1u);
    EXPECT_EQ(textOf("DEVE", 1, "NAME"), "");
    EXPECT_EQ(textOf("PRFO", 2, "NAME"), "Marker Property Form");
    EXPECT_EQ(count("PRFI"), 15u);
}

// Builds a base by hand with two tables of one field each, closes it, and lets the engine open it
// in its place. The folder, the base name and the id must be the ones the engine uses, or it would
// make a new base and the row would not be found.
TEST_F(RemBase, AnOlderBaseGainsItsNewFieldsAndKeepsItsRows)
{
    CP_FSSPEC rem;
    ASSERT_TRUE(FT_GET_DIR_ID(&modules, TEST_PSTR("REM"), &rem, 1));
    NTM_BASE *old = NTM_BASE_NEW(&rem, TEST_PSTR("REM DB"), kBase);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(old, TEST_PSTR("Components"), CP_FOURCC("COMP")));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(old, CP_FOURCC("COMP"), CP_FOURCC("NAME"), TEST_PSTR("Name"),
                                            NTM_TYPE_STR31, 0, 0x44));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(old, CP_FOURCC("COMP")));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_BEGIN(old, TEST_PSTR("Property Form Items"), CP_FOURCC("PRFI")));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_FIELD(old, CP_FOURCC("PRFI"), CP_FOURCC("PRFO"), TEST_PSTR("Form"),
                                            NTM_TYPE_RECID, 0, 0x04));
    ASSERT_TRUE(NTM_BASE_TABLE_CREATE_END(old, CP_FOURCC("PRFI")));
    // The insert helper finds its base by id, so the base has to be mounted before the row goes
    // in.
    NTM_BASE_MOUNT(old);
    const uint32_t mine = CP_FOURCC("MINE");
    EXPECT_EQ(insert("COMP", {}, "My Layer", mine), mine);
    // Closed before the engine starts, because start opens the same base from the same folder.
    NTM_BASE_KILL(&old);

    start();
    NTM_BASE *base = gKELDREM_ENG->base;
    EXPECT_NE(NTM_BASE_TABLE_FIELD_GET(base, CP_FOURCC("COMP"), CP_FOURCC("CUNT")), nullptr);
    EXPECT_NE(NTM_BASE_TABLE_FIELD_GET(base, CP_FOURCC("PRFI"), CP_FOURCC("SIZE")), nullptr);
    EXPECT_EQ(textOf("COMP", mine, "NAME"), "My Layer");
    // The 37 default components plus the one added by hand.
    EXPECT_EQ(count("COMP"), 38u);
}

// The DESC field holds the client number a row belongs to. Clean-up is tried both ways: by a
// restart, with rows for 0 and 5, and by a call for one client while the engine runs, with rows
// for 7 and 8.
TEST_F(RemBase, StationsRowsGoAtStartAndWhenTheirClientLeaves)
{
    start();
    for (uint32_t client : {0u, 5u}) {
        insert("DEVI", {{"DESC", client}, {"DEVE", 1}});
        insert("DEST", {{"DESC", client}});
        insert("SORC", {{"DESC", client}});
    }
    restart();
    EXPECT_EQ(count("DEVI"), 1u);
    EXPECT_EQ(count("DEST"), 1u);
    EXPECT_EQ(count("SORC"), 1u);
    for (uint32_t client : {7u, 8u}) {
        insert("DEST", {{"DESC", client}});
        insert("SORC", {{"DESC", client}});
    }
    KELDREM_DB_CLEANUP_CLIENT(7);
    drain();
    // One row was left by the restart, two were added and client 7's was taken away: 1 + 2 - 1 =
    // 2.
    EXPECT_EQ(count("DEST"), 2u);
    EXPECT_EQ(count("SORC"), 2u);
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(kBase, CP_FOURCC("DEST"), nullptr, 0);
    ASSERT_NE(c, nullptr);
    for (uint32_t i = 0; i < c->recordCount; i++) {
        uint32_t client = 99;
        NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("DESC"), i, &client, 4);
        EXPECT_NE(client, 7u);
    }
    NTM_CURS_DISPOSE(&c);
    // Checked after the cursor above is disposed, since an open cursor would keep this from being
    // null.
    EXPECT_EQ(gCURSORS, nullptr);
}

// The rows form a tree: DEVI and DEVP name the device, DEVT, ROUT and TUNR name the DEVI row, and
// WIRE names the port. Removing the device has to reach the second level too.
TEST_F(RemBase, DeletingADeviceTakesItsPartsAndABaseFlavourTakesNothing)
{
    start();
    const uint32_t device = insert("DEVE", {}, "Deck");
    const uint32_t part = insert("DEVI", {{"DEVE", device}});
    const uint32_t port = insert("DEVP", {{"DEVE", device}, {"FLAV", CP_FOURCC("SDiV")}});
    insert("DEVT", {{"DEVI", part}, {"FROM", port}});
    insert("ROUT", {{"DEVI", part}, {"DEVP", port}});
    insert("TUNR", {{"DEVI", part}});
    // One end is the default port 1 and the other the new port; losing one end is enough for the
    // wire to go, while port 1 itself stays.
    insert("WIRE", {{"FROM", 1}, {"TO  ", port}});
    remove("DEVE", device);
    // The deletions that follow from the first one may still be queued when remove returns, so
    // they are run before counting.
    drain();
    for (const char *t : {"DEVI", "DEVT", "ROUT", "TUNR", "WIRE"}) EXPECT_EQ(ids(fourcc(t)).size(), 0u) << t;
    EXPECT_EQ(ids(CP_FOURCC("DEVP")), std::vector<uint32_t>{1});
    remove("BFLV", CP_FOURCC("AUDI"));
    drain();
    EXPECT_EQ(count("COMP"), 37u);
    EXPECT_EQ(count("COMO"), 12u);
    const uint32_t place = insert("LOCA", {}, "Studio 1");
    insert("LIBR", {{"LOCA", place}}, "Tapes");
    remove("LOCA", place);
    // LOCA carries the no-relation-check flag asserted in the first test, and the library row
    // outlives the place it names.
    EXPECT_EQ(count("LIBR"), 1u);
}

// No base is open here, so the answers have to come from the loaded resources alone.
TEST(Vocabulary, CodesAndNames)
{
    CP_RES_RESET();
    ASSERT_EQ(CP_RES_LOAD_FOLDER(TEST_DATA_DIR "/../../resources"), 1);
    uint8_t name[256];
    uint32_t flags = 0xDEAD, code = 0;
    struct FlavCase { uint32_t code; int32_t known; const char *name; uint32_t flags; };
    // 0xDEAD shows whether the flags were written: NETW sets them to 0, while an unknown code
    // leaves them as they were and still fills in a name.
    for (const FlavCase &k : {FlavCase{CP_FOURCC("DVCA"), 1, "DVCAM", 0x51}, FlavCase{CP_FOURCC("NETW"), 1, "Network", 0},
                              FlavCase{CP_FOURCC("XXXX"), 0, "Unknown Flavor", 0xDEAD}}) {
        flags = 0xDEAD;
        EXPECT_EQ(KELD_FLAV_2_TEXT(k.code, name, &flags), k.known) << k.name;
        EXPECT_EQ(text(name), k.name);
        EXPECT_EQ(flags, k.flags) << k.name;
    }
    struct TextCase { const char *name; int32_t known; uint32_t code; };
    // In this direction a miss does write its result: the code goes from 0xDEAD to 0. "sdi" is
    // found but "SD" is not, so the start of a name does not match.
    for (const TextCase &k : {TextCase{"sdi", 1, CP_FOURCC("SDiV")}, TextCase{"flag - on/off", 1, CP_FOURCC("BOOL")},
                              TextCase{"SD", 0, 0}, TextCase{"", 0, 0}}) {
        code = 0xDEAD;
        EXPECT_EQ(KELD_TEXT_2_FLAV(&code, TEST_PSTR(k.name), nullptr), k.known) << k.name;
        EXPECT_EQ(code, k.code) << k.name;
    }
    // 0x51 is 0x40 + 0x10 + 0x01 and 0x0D is 0x08 + 0x04 + 0x01; the bit they share, 0x01, gives
    // the word they share, [FORMAT]. No flags must give an empty string, replacing the text left
    // by the case before.
    for (const auto &[f, want] : {std::pair<uint32_t, const char *>{0x51, "[FORMAT][TRACKS][CONTAINER]"},
                                  {0x0D, "[FILE][VALUE][FORMAT]"},
                                  {0xB0, "[TRACKS][STREAM][NETWORK STREAM]"},
                                  {0, ""}}) {
        KELD_FLAV_FLAGS_TO_TEXT(f, name);
        EXPECT_EQ(text(name), want) << f;
    }

    struct TrackCase { uint32_t code; int32_t known; const char *name; };
    // Names are looked up, not spelled from the code: LEV0 is "Level 10".
    for (const TrackCase &k : {TrackCase{0x00020003, 1, "QuickTime Audio 3 (S)"}, TrackCase{CP_FOURCC("LEV0"), 1, "Level 10"},
                               TrackCase{CP_FOURCC("ZZZZ"), 0, "Unknown Track"}}) {
        EXPECT_EQ(KELD_TRCK_2_TEXT(k.code, name), k.known) << k.name;
        EXPECT_EQ(text(name), k.name);
    }
    EXPECT_EQ(KELD_TEXT_2_TRACK(&code, TEST_PSTR("audio 1+2 (s)")), 1);
    EXPECT_EQ(code, CP_FOURCC("AUS1"));
    EXPECT_EQ(KELD_TEXT_2_TRACK(&code, TEST_PSTR("Audio 9 (M)")), 0);
    EXPECT_EQ(code, 0u);

    KELD_COMP_INFO info;
    ASSERT_EQ(KELD_COMP_GET_INFO(CP_FOURCC("AMO3"), &info), 1);
    EXPECT_EQ(text(info.name), "Audio 3");
    EXPECT_EQ(info.layer, 1102);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.baseFlavor, CP_FOURCC("AUDI"));
    EXPECT_EQ(info.color[2], 0x9A9A);
    // A component found in the resources must not open the shared cursor on the base.
    EXPECT_EQ(gKELDREM_COMP_CURS, nullptr);
    ASSERT_EQ(KELD_COMP_2_TEXT(CP_FOURCC("UNDE"), name), 1);
    EXPECT_EQ(text(name), "Undefined");
    CP_RES_RESET();
}

TEST_F(RemBase, ComponentsAdministratorsAddedAreFoundOnceTheSharedCursorHasRead)
{
    start();
    const uint32_t mine = CP_FOURCC("MINE");
    EXPECT_EQ(insert("COMP", {{"NUMB", 700}, {"CUNT", 2}}, "My Layer", mine), mine);
    KELD_COMP_INFO info;
    // The first question misses, but it opens the shared cursor, whose read is still queued. The
    // name is filled in even on a miss.
    EXPECT_EQ(KELD_COMP_GET_INFO(mine, &info), 0);
    EXPECT_EQ(text(info.name), "Unknown Component");
    ASSERT_NE(gKELDREM_COMP_CURS, nullptr);
    drain();
    // Once drain has run the read, the same question finds the row: NUMB 700 comes back as the
    // layer and CUNT 2 as the channels.
    ASSERT_EQ(KELD_COMP_GET_INFO(mine, &info), 1);
    EXPECT_EQ(text(info.name), "My Layer");
    EXPECT_EQ(info.layer, 700);
    EXPECT_EQ(info.channels, 2);
}
