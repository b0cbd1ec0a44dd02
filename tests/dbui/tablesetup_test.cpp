// The table set-up dialog answered on the headless screen: preferences in
// KB, new field ids, the field list's edits, the flags-only path with its
// re-index and the layout change with its conversion question.
#include "dbui/tablesetup.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "controls/textfield.h"
#include "core/apbe.h"
#include "core/core.h"
#include "core/files.h"
#include "recview_fixture.h"

namespace {

CP_FSSPEC gChosen;

int32_t chooseFolder(CP_FSSPEC *spec, const uint8_t *, uint32_t)
{
    *spec = gChosen;
    return 1;
}

struct TableSetup : RecViewWorld {
    static NTM_PREF_EDIT *state() { return _NTM_BASE_PREF_EDIT_STATE(); }
    static std::string shownText(uint16_t index)
    {
        uint8_t t[256] = {};
        if (N_TN *f = N_TN_OF(element(dialog(), index))) N_TN_GETTEXT(f, t);
        return pstr(t);
    }
    static void type(uint16_t index, const char *s)
    {
        N_TN *f = N_TN_OF(element(dialog(), index));
        ASSERT_NE(f, nullptr);
        N_TN_SETTEXT(f, TEST_PSTR(s));
        CPWIND *w = dialog();
        w->hook(w, CP_WM_VALUE, 1, int16_t(index), element(w, index), 0, w->userData);
    }
    static void selectRow(uint32_t row)
    {
        N_RV_SELECT_ITEM(&state()->list, row);
        CPWIND *w = dialog();
        w->hook(w, CP_WM_RVSELECT, 0, NTM_PE_LIST, element(w, NTM_PE_LIST), 0, w->userData);
    }
    static void hit(uint16_t index) { CP_WIND_HIT_ELEMENT(dialog(), index); }
    // Runs the dialog on a table with the steps after its opening.
    int32_t edit(uint32_t tableId, std::vector<std::function<void()>> steps)
    {
        steps.insert(steps.begin(), [] {});
        play(steps);
        const int32_t r = _NTM_BASE_PREF_EDIT(table(tableId));
        EXPECT_EQ(gScriptStep, steps.size());
        gScript.clear();
        return r;
    }
    // Field flags as the descriptor file holds them.
    uint32_t storedFlags(const char *name, uint16_t field)
    {
        std::ifstream in(file(name, std::string(name) + ".des"), std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = 44 + 12 + 84 + 12 + size_t(field) * 72 + 12;
        if (b.size() < at + 4) return 0;
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    }
};

// A stored 1500 bytes shows as 1 KB; 64 entered stores 65536 bytes, applied
// at once, as is the container folder chosen. Nothing else changed, so
// nothing is asked.
TEST_F(TableSetup, SizesInKilobytes)
{
    const std::string containers = dir + "/containers";
    std::filesystem::create_directories(containers);
    ASSERT_EQ(FT_PATH_TO_SPEC(containers.c_str(), &gChosen, 1), 0);
    gFT_HANDLERS.selectDirectory = chooseFolder;
    CP_CORE_GET_BEHAVIOR()->fileFlags |= 2;   // our own folder panel
    NTM_PREF_SET(table(kRvClips), NTM_PREF_CACHE_SIZE, 1500);
    static std::string shown, folderShown;
    EXPECT_EQ(edit(kRvClips, {[] {
                  shown = shownText(NTM_PE_CACHE_KB);
                  N_TN_SETTEXT(N_TN_OF(element(dialog(), NTM_PE_CACHE_KB)), TEST_PSTR("64"));
                  hit(NTM_PE_FOLDER);
                  folderShown = shownText(NTM_PE_FOLDER);
                  hit(NTM_PE_OK);
              }}),
              1);
    EXPECT_EQ(shown, "1");
    NTM_TABLE *t = table(kRvClips);
    EXPECT_EQ(NTM_PREF_GET(t, NTM_PREF_CACHE_SIZE), 65536u);
    EXPECT_NE(t->cacheSlotCount, 0u) << "applied at once";
    EXPECT_TRUE(containers.ends_with(folderShown)) << folderShown;
    EXPECT_EQ(NTM_PREF_GET8(t, NTM_PREF_USE_ALT), 1);
    std::string path;
    FT_SPEC_TO_PATH(&t->containerFolder, path);
    EXPECT_EQ(path, containers);
}

// New fields take the lowest free number from the field count on; the
// header and the last field cannot be deleted; rows move, but never to or
// from the header; Cancel keeps the table as it was.
TEST_F(TableSetup, FieldListEdits)
{
    makeTable(kRvNotes, "Five", {{CP_FOURCC("AAAA"), "A", NTM_TYPE_ULONG}, {CP_FOURCC("BBBB"), "B", NTM_TYPE_ULONG},
                                 {CP_FOURCC("CCCC"), "C", NTM_TYPE_ULONG}, {CP_FOURCC("DDDD"), "D", NTM_TYPE_ULONG}});
    static std::vector<uint32_t> ids, order;
    static uint16_t afterHeaderDelete;
    ids.clear();
    order.clear();
    EXPECT_EQ(edit(kRvNotes, {[] {
                  hit(NTM_PE_NEW);
                  hit(NTM_PE_NEW);
                  NTM_DESC &d = state()->work;
                  ids = {d.fields[5].fieldId, d.fields[6].fieldId};
                  selectRow(0);
                  hit(NTM_PE_DELETE);
                  afterHeaderDelete = d.d.fieldCount;
                  CPWIND *w = dialog();
                  w->hook(w, CP_WM_RVMOVED, 0, NTM_PE_LIST, nullptr, 2, w->userData);
                  w->hook(w, CP_WM_RVMOVED, 3, NTM_PE_LIST, nullptr, 0, w->userData);
                  w->hook(w, CP_WM_RVMOVED, 3, NTM_PE_LIST, nullptr, 1, w->userData);
                  for (uint16_t i = 0; i < 4; i++) order.push_back(d.fields[i].fieldId);
                  hit(NTM_PE_CANCEL);
              }}),
              0);
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(afterHeaderDelete, 7);
    EXPECT_EQ(order, (std::vector<uint32_t>{NTM_HEADER_ID, CP_FOURCC("CCCC"), CP_FOURCC("AAAA"), CP_FOURCC("BBBB")}));
    EXPECT_EQ(table(kRvNotes)->live.d.fieldCount, 5);

    NTM_DESC d{};
    ASSERT_EQ(NTM_DESC_INIT(&d, 1, TEST_PSTR("T")), 1);
    ASSERT_NE(_NTM_BASE_FIELD_ADD(&d, 2, TEST_PSTR("x"), NTM_TYPE_ULONG, 0, 0), nullptr);
    EXPECT_EQ(_NTM_BASE_PREF_NEW_FIELD_ID(&d), 3u) << "2 is taken";
    NTM_DESC_DISPOSE(&d);
}

// The default-sort box moves the flag from one field to the next.
TEST_F(TableSetup, DefaultSortMoves)
{
    static uint32_t nameFlags, numFlags;
    edit(kRvClips, {[] {
        selectRow(1);
        hit(NTM_PE_DEFAULT_SORT);
        selectRow(2);
        hit(NTM_PE_DEFAULT_SORT);
        nameFlags = state()->work.fields[1].flags;
        numFlags = state()->work.fields[2].flags;
        hit(NTM_PE_CANCEL);
    }});
    EXPECT_FALSE(nameFlags & NTM_FIELD_F_DEFAULT_SORT);
    EXPECT_TRUE(numFlags & NTM_FIELD_F_DEFAULT_SORT);
    EXPECT_FALSE(table(kRvClips)->live.fields[2].flags & NTM_FIELD_F_DEFAULT_SORT) << "cancel stores nothing";
}

// Only the unique box changed: the alert, the flags saved in the
// descriptor, and a re-index at once that makes the duplicate unique.
TEST_F(TableSetup, UniqueOnlyChangeReindexes)
{
    makeTable(kRvNotes, "Notes", {{kRvName, "Name", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED}});
    NTM_CURS *c = open(kRvNotes);
    ASSERT_EQ(NTM_CURS_SELECTION_CREATE(c, 2, 1), 1);
    for (uint32_t i = 0; i < 2; i++) NTM_CURS_FIELD_SET_EXTENDED(c, 1, kRvName, i, "\x01x", 2, 0);
    ASSERT_NE(NTM_CURS_SELECTION_INSERT(c, 1), 0);
    NTM_CURS_DISPOSE(&c);
    drain();

    EXPECT_EQ(edit(kRvNotes, {[] {
                                  selectRow(1);
                                  hit(NTM_PE_UNIQUE);
                                  hit(NTM_PE_OK);
                              },
                              [] {}, [] { hit(1); }}),
              1);
    EXPECT_TRUE(table(kRvNotes)->live.fields[1].flags & NTM_FIELD_F_UNIQUE);
    EXPECT_TRUE(storedFlags("Notes", 1) & NTM_FIELD_F_UNIQUE);
    EXPECT_FALSE(NTM_JOB_CUE_EMPTY(base)) << "a re-index is queued";
    drain();
    c = all(kRvNotes);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->recordCount, 2u);
    EXPECT_NE(text(c, kRvName, 0), text(c, kRvName, 1));
}

// A rename is a layout change: declining the conversion stores the
// preferences only; agreeing converts the table to the new layout.
TEST_F(TableSetup, RenameAsksToConvert)
{
    NTM_CURS *c = stored({"a"});
    NTM_CURS_DISPOSE(&c);
    for (bool convert : {false, true}) {
        static bool yes;
        yes = convert;
        EXPECT_EQ(edit(kRvClips, {[] {
                                      selectRow(1);
                                      type(NTM_PE_NAME, "Title");
                                      N_TN_SETTEXT(N_TN_OF(element(dialog(), NTM_PE_CACHE_KB)), TEST_PSTR("8"));
                                      hit(NTM_PE_OK);
                                  },
                                  [] {}, [] { hit(yes ? 1 : 3); }}),
                  1);
        NTM_TABLE *t = table(kRvClips);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(NTM_PREF_GET(t, NTM_PREF_CACHE_SIZE), 8192u);
        EXPECT_EQ(pstr(t->live.fields[1].name), convert ? "Title" : "Name");
    }
    drain();
    c = all(kRvClips);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(names(c), (std::vector<std::string>{"a"}));
}

}  // namespace
