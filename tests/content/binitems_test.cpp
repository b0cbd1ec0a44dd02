// Fields of bin items and project items, display attributes, and the
// project items' order edits, against local bases.
#include "project_world.h"

#include "db/hooks.h"

namespace binitems_test {

using Lines = std::vector<std::string>;

std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

std::vector<uint8_t> bytesOf(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

// The ingest schedule as the event manager answers it: clip 701 has an
// item in status 6, clip 702 one whose status cannot be read, clip 703
// one in status 2.
uint32_t fakeNew(KELDACM_CLIENT_INFO *, uint32_t, KELD_EVM_CISO_HOOK, uintptr_t) { return 77; }
int32_t fakeFind(uint32_t list, uint32_t, uint32_t *index, uint32_t clip)
{
    if (list != 77 || clip < 701 || clip > 703) return 0;
    *index = clip - 701;
    return 1;
}
int32_t fakeField(uint32_t, uint32_t field, uint32_t index, void *buffer)
{
    if (field != KELD_EVM_CISO_FIELD_STATUS || index == 1) return 0;
    const uint32_t status = index == 0 ? 6 : 2;
    memcpy(buffer, &status, sizeof status);
    return 1;
}

// Modify jobs that reached the clip table, and their records.
std::vector<uint32_t> sClipWrites;
int32_t countClipWrites(NTM_HOOK_PARAM *p, uintptr_t)
{
    sClipWrites.push_back(p->count);
    return 0;
}

// A user who may change project items but not create them: the table
// refuses the writes of an insert and takes those of a modify.
NTM_BASE *sRefusing;
int32_t refuseInserts(NTM_HOOK_PARAM *, uintptr_t)
{
    _NTM_BASE_TABLE_FIND(sRefusing, F("PRIT"))->readOnly = 1;
    return 0;
}
int32_t takeModifies(NTM_HOOK_PARAM *, uintptr_t)
{
    _NTM_BASE_TABLE_FIND(sRefusing, F("PRIT"))->readOnly = 0;
    return 0;
}

struct BinItems : ProjectWorld {
    uint32_t id = 0;

    // Project 20 with bin 21 (flags as given) holding links to the things.
    void openBin(uint32_t binFlags, const std::vector<std::pair<uint32_t, uint32_t>> &things)
    {
        addProject(20, 200);
        addBin(21, 20, 200, binFlags);
        for (const auto &[type, thing] : things) addLinks(21, type, {thing});
        id = open(20);
        ASSERT_NE(id, 0u);
        drain();
        KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 21);
        drain();
    }
    // The visible index of a thing.
    uint32_t at(uint32_t thing)
    {
        const std::vector<uint32_t> v = visible(id);
        return uint32_t(std::find(v.begin(), v.end(), thing) - v.begin());
    }
    // Project 20 with five items of clips 601..605 (orders 1..5).
    void openItems(uint32_t n = 5)
    {
        addProject(20, 200);
        std::vector<uint32_t> clips;
        for (uint32_t i = 0; i < n; i++) clips.push_back(601 + i);
        addClips(clips);
        insert(kKLDC, F("PRIT"), std::vector<uint32_t>(n, 0), [&](size_t i) {
            return std::vector<Val>{Val(F("PROJ"), 20), Val(F("CLIP"), clips[i]), Val(F("IDXx"), uint32_t(i + 1))};
        });
        id = open(20);
        drain();
        ASSERT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 1), int32_t(n));
    }
    // The clips of the project items in list order, and their orders.
    std::vector<uint32_t> itemClips()
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < KELD_COM_PROJECT_ITEM_COUNT(id, 1); i++) {
            uint32_t clip = 0;
            EXPECT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_ID, uint32_t(i), &clip));
            out.push_back(clip);
        }
        return out;
    }
    std::vector<uint32_t> itemOrders()
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < KELD_COM_PROJECT_ITEM_COUNT(id, 1); i++) {
            uint32_t order = 0;
            EXPECT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_PRIT_ORDER, uint32_t(i), &order));
            out.push_back(order);
        }
        return out;
    }
};

// Each field of a bin item by the kind of its thing: the table's own
// fields, the texts of missing values, and the fields of other kinds.
TEST_F(BinItems, FieldsByKind)
{
    CPD dura{};
    dura.minutes = 2;
    dura.seconds = 3;
    dura.frames = 4;
    const std::vector<uint8_t> duraBytes = bytesOf(&dura, sizeof dura);
    const CPT day1904{9, 30, 0, 0, CPT_DAY_1904};
    insertOne(F("CLIP"), 700, {Val(F("NAME"), "Interview"), Val(F("NUMB"), "A-12"), Val(F("DURA"), duraBytes),
                               Val(F("FLAG"), 0x4 | 0x100), Val(F("FROM"), 42), Val(F("KIND"), 3),
                               Val(F("DATE"), bytesOf(&day1904, sizeof day1904)), Val(F("USER"), 0x1200)});
    insertOne(F("CLIP"), 704, {Val(F("NAME"), "Undated"), Val(F("FLAG"), 0x200)});
    insertOne(F("TLIN"), 710, {Val(F("NAME"), "Cut"), Val(F("DESC"), "Rough cut"), Val(F("DURA"), duraBytes)});
    insertOne(F("MARK"), 720, {Val(F("NAME"), "Goal"), Val(F("CLIP"), 700), Val(F("TYPE"), 9), Val(F("DATE"), 0x01020304)});
    insertOne(F("MEDI"), 730, {Val(F("NAME"), "File"), Val(F("FLAG"), 0x400)});
    insertOne(F("PROJ"), 740, {Val(F("NAME"), "Other"), Val(F("USER"), 6), Val(F("COLO"), 0x300)});
    openBin(0, {{CP_FOURCC("clip"), 700}, {CP_FOURCC("clip"), 704}, {CP_FOURCC("timl"), 710},
                {CP_FOURCC("mark"), 720}, {CP_FOURCC("mate"), 730}, {CP_FOURCC("proj"), 740}});
    ASSERT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), 6);

    struct Case {
        uint32_t thing, field;
        int32_t ok;
        std::string text;      // a text value, or
        uint32_t number;       // a u32 value, or
        int32_t flag = -1;     // a u8 value
    };
    const Case cases[] = {
        {700, KELD_ITEM_F_ID, 1, "", 700},
        {700, KELD_ITEM_F_TYPE, 1, "", CP_FOURCC("clip")},
        {700, KELD_ITEM_F_NAME, 1, "Interview", 0},
        {700, KELD_ITEM_F_DATE_TEXT, 1, "01.01.1904", 0},
        {704, KELD_ITEM_F_DATE_TEXT, 1, "--not available--", 0},
        {700, KELD_ITEM_F_NUMBER, 1, "A-12", 0},
        {700, KELD_ITEM_F_DESCRIPTION, 1, "n/a", 0},
        {710, KELD_ITEM_F_DESCRIPTION, 1, "Rough cut", 0},
        {710, KELD_ITEM_F_NUMBER, 1, "n/a", 0},
        {720, KELD_ITEM_F_DURATION, 1, "n/a", 0},
        {720, KELD_ITEM_F_DURATION_TEXT, 1, "n/a", 0},
        {700, KELD_ITEM_F_FROM, 1, "", 42},
        {710, KELD_ITEM_F_FROM, 0, "", 0},
        {700, KELD_ITEM_F_KIND, 1, "", 3},
        {720, KELD_ITEM_F_KIND, 1, "", 9},
        {730, KELD_ITEM_F_KIND, 0, "", 0},
        {700, KELD_ITEM_F_PLACEHOLDER, 1, "", 0, 1},
        {704, KELD_ITEM_F_PLACEHOLDER, 1, "", 0, 0},
        {710, KELD_ITEM_F_PLACEHOLDER, 0, "", 0, 0},
        {704, KELD_ITEM_F_SUBCLIP, 1, "", 0, 1},
        {700, KELD_ITEM_F_LOCKED, 1, "", 0, 1},
        {730, KELD_ITEM_F_LOCKED, 1, "", 0, 1},
        {740, KELD_ITEM_F_LOCKED, 0, "", 0, 0},
        {720, KELD_ITEM_F_MARKER_CLIP, 1, "", 700},
        {720, KELD_ITEM_F_MARKER_DATE, 1, "", 0x01020304},
        {700, KELD_ITEM_F_MARKER_CLIP, 0, "", 0},
        {740, KELD_ITEM_F_OWNER, 1, "", 6},
        {700, KELD_ITEM_F_OWNER, 0, "", 0},
        {700, KELD_ITEM_F_LINKED, 1, "", 0, 0},
        {700, KELD_ITEM_F_DISPLAY, 1, "", 0x1200},
        {740, KELD_ITEM_F_DISPLAY, 1, "", 0x300},
        {700, KELD_ITEM_F_COLUMN, 0, "", 0},
        {700, KELD_ITEM_F_PRIT_ORDER, 0, "", 0},
        {700, KELD_ITEM_F_DISPLAY + 1, 0, "", 0},
        {700, KELD_ITEM_F_SCHEDULED, 1, "", 0, 0},   // no ingest schedule: none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.thing) + " field " + std::to_string(c.field));
        uint8_t buffer[256];
        memset(buffer, 0xAB, sizeof buffer);
        ASSERT_EQ(KELD_COM_PROJECT_ITEM_FIELD_GET(id, c.field, at(c.thing), buffer), c.ok);
        if (!c.ok) continue;
        if (!c.text.empty()) {
            EXPECT_EQ(text(buffer), c.text);
        } else if (c.flag >= 0) {
            EXPECT_EQ(buffer[0], c.flag);
        } else {
            uint32_t v;
            memcpy(&v, buffer, 4);
            EXPECT_EQ(v, c.number);
        }
    }
    // Dates and durations by the table's field types: the clip's own date
    // and duration; the marker's 'DATE' is a time code, so its creation stamp.
    CPT date{};
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_DATE, at(700), &date));
    EXPECT_EQ(date.day, CPT_DAY_1904);
    EXPECT_EQ(date.hours, 9);
    NTM_CURS *marks = _KELD_COM_PROJECT_FIND(id)->things[3];
    const auto *header = reinterpret_cast<const NTM_RECORD_HEADER *>(NTM_CURS_RECORD_GET_Nth(marks, 0, 0));
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_DATE, at(720), &date));
    EXPECT_NE(header->created.day, 0);
    EXPECT_EQ(memcmp(&date, &header->created, sizeof date), 0);
    CPD d{};
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_DURATION, at(710), &d));
    EXPECT_EQ(memcmp(&d, &dura, sizeof d), 0);
    uint8_t t[256];
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_DURATION_TEXT, at(700), t));
    EXPECT_NE(text(t).find("02:03:04"), std::string::npos) << text(t);
    // Out of range and no object.
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_ID, 6, t), 0);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_FIELD_GET(id + 1, KELD_ITEM_F_ID, 0, t), 0);
}

// A link whose thing has not arrived answers 0 for the thing's fields and
// only its own for the rest.
TEST_F(BinItems, ThingNotArrivedYet)
{
    addClips({801});
    openBin(0, {{CP_FOURCC("clip"), 801}, {CP_FOURCC("clip"), 802}, {CP_FOURCC("xxxx"), 803}});
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    ASSERT_EQ(p->links->recordCount, 3u);
    EXPECT_EQ(visible(id), std::vector<uint32_t>{801});
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t thing = 0;
        ASSERT_TRUE(_KELD_COM_PROJECT_ITEM_FIELD_GET(p, 0, KELD_ITEM_F_ID, i, &thing));
        uint8_t buffer[256] = {0xAB};
        const int32_t there = thing == 801;
        SCOPED_TRACE(thing);
        EXPECT_EQ(_KELD_COM_PROJECT_ITEM_EXISTS(p, 0, i), there);
        EXPECT_EQ(_KELD_COM_PROJECT_ITEM_FIELD_GET(p, 0, KELD_ITEM_F_NAME, i, buffer), there);
        EXPECT_EQ(_KELD_COM_PROJECT_ITEM_FIELD_GET(p, 0, KELD_ITEM_F_PLACEHOLDER, i, buffer), there);
        EXPECT_EQ(buffer[0], 0) << "a flag field clears its byte first";
        EXPECT_TRUE(_KELD_COM_PROJECT_ITEM_FIELD_GET(p, 0, KELD_ITEM_F_TYPE, i, buffer));
    }
}

// Field 33 asks the event manager's ingest schedule for the clip's item.
TEST_F(BinItems, ScheduledIngestFlag)
{
    gKELD_COM_EVM = {fakeNew, nullptr, fakeField, fakeFind};
    addClips({700, 701, 702, 703});
    openBin(0, {{CP_FOURCC("clip"), 700}, {CP_FOURCC("clip"), 701}, {CP_FOURCC("clip"), 702},
                {CP_FOURCC("clip"), 703}});
    EXPECT_EQ(gKELD_COM_PROJECT_EVM_CISO_ID, 77u);
    struct Case {
        uint32_t clip;
        int32_t ok;
        uint8_t flag;
    };
    const Case cases[] = {{700, 1, 0} /*no item*/, {701, 1, 1}, {702, 0, 0} /*status unreadable*/, {703, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clip);
        uint8_t flag = 0xAB;
        EXPECT_EQ(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_SCHEDULED, at(c.clip), &flag), c.ok);
        EXPECT_EQ(flag, c.flag);
    }
}

// Display attributes: on the things in a 0x400 bin, two sets before the
// write going out in one pass; on the links elsewhere.
TEST_F(BinItems, DisplayAttributesWrittenInOnePass)
{
    addClips({901, 902});
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_PRE_MODIFY, kKLDC, F("CLIP"), 0, countClipWrites, 0));
    sClipWrites.clear();
    const uint32_t name = stored(F("CLIP"), 901, F("NAME"));
    openBin(KELD_BIN_F_THING_DISPLAY, {{CP_FOURCC("clip"), 901}, {CP_FOURCC("clip"), 902}});
    sHeard.clear();
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_SET_DISPATTR(id, at(901), 0x100));
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_SET_DISPATTR(id, at(902), 0x200));
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_SET_DISPATTR(id, at(901), 0x700));   // replaces the pending value
    EXPECT_EQ(sClipWrites, std::vector<uint32_t>{}) << "nothing written before the deferred pass";
    drain();
    EXPECT_EQ(sClipWrites, std::vector<uint32_t>{2});
    EXPECT_EQ(stored(F("CLIP"), 901, F("USER")), 0x700u);
    EXPECT_EQ(stored(F("CLIP"), 902, F("USER")), 0x200u);
    EXPECT_EQ(stored(F("CLIP"), 901, F("NAME")), name) << "only the display field is written";
    uint32_t v = 0;
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_GET_DISPATTR(id, at(902), &v));
    EXPECT_EQ(v, 0x200u);
    std::sort(sHeard.begin(), sHeard.end());
    EXPECT_EQ(sHeard, (Lines{"11:0", "11:1"}));
}

TEST_F(BinItems, DisplayAttributesOnTheLinks)
{
    addClips({901});
    openBin(0, {{CP_FOURCC("clip"), 901}});
    const uint32_t link = NTM_CURS_RECORD_GET_ID(_KELD_COM_PROJECT_FIND(id)->links, 1, 0);
    uint32_t v = 0xFFFF;
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_GET_DISPATTR(id, 0, &v));
    EXPECT_EQ(v, 0u) << "not filled";
    sHeard.clear();
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_SET_DISPATTR(id, 0, 0x4500));
    drain();
    EXPECT_EQ(stored(F("INBI"), link, F("USER")), 0x4500u);
    EXPECT_EQ(stored(F("CLIP"), 901, F("USER")), 0u);
    EXPECT_EQ(sHeard, Lines{"11:0"});
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_GET_DISPATTR(id, 0, &v));
    EXPECT_EQ(v, 0x4500u);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_SET_DISPATTR(id, 1, 1), 0) << "out of range";
}

// Project item fields: the item's own, and its clip's; a clip not fetched
// yet answers 1 and leaves the buffer alone.
TEST_F(BinItems, ProjectItemFields)
{
    openItems(2);
    insertOne(F("PRIT"), 0, {Val(F("PROJ"), 20), Val(F("CLIP"), 699), Val(F("IDXx"), 3), Val(F("NAME"), "Slug")});
    drain();
    ASSERT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 1), 3);
    uint8_t buffer[256];
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_NAME, 0, buffer));
    EXPECT_EQ(text(buffer), "clip 601");
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_PRIT_NAME, 2, buffer));
    EXPECT_EQ(text(buffer), "Slug");
    memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_NAME, 2, buffer), 1);
    EXPECT_EQ(buffer[0], 0xAB) << "the clip has not arrived";
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_DATE_TEXT, 0, buffer), 0) << "the clip has no date";
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_NUMBER, 0, buffer), 0) << "not a project item field";
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_NAME, 3, buffer), 0);

    const uint8_t *name = TEST_PSTR("Opener");
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_SET(id, KELD_ITEM_F_PRIT_NAME, 1, name));
    const uint32_t channel = 4;
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_SET(id, KELD_ITEM_F_PRIT_CHANNEL, 1, &channel));
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_FIELD_SET(id, KELD_ITEM_F_PRIT_ORDER, 1, &channel), 0);
    drain();
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_PRIT_NAME, 1, buffer));
    EXPECT_EQ(text(buffer), "Opener");
    uint32_t v = 0;
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_FIELD_GET(id, KELD_ITEM_F_PRIT_CHANNEL, 1, &v));
    EXPECT_EQ(v, 4u);
}

// Moves of five items: the listed items go as one block, in order, before
// the item at the target; indexes in any order and repeated count once.
TEST_F(BinItems, MoveProjectItems)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> indexes;
        uint32_t target;
        int32_t ok;
        std::vector<uint32_t> order;   // the items' old indexes in the new order
    };
    const Case cases[] = {
        {"down", {1}, 4, 1, {0, 2, 3, 1, 4}},
        {"up", {3}, 1, 1, {0, 3, 1, 2, 4}},
        {"to the end", {1}, 5, 1, {0, 2, 3, 4, 1}},
        {"block to the front, unsorted and repeated", {3, 1, 1}, 0, 1, {1, 3, 0, 2, 4}},
        {"block into its own middle", {1, 2}, 2, 1, {0, 1, 2, 3, 4}},
        {"index out of range", {1, 5}, 0, 0, {0, 1, 2, 3, 4}},
        {"target out of range", {1}, 6, 0, {0, 1, 2, 3, 4}},
    };
    openItems();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Back to 601..605 in order.
        for (uint32_t i = 0; i < 5; i++) {
            const std::vector<uint32_t> clips = itemClips();
            const uint32_t from = uint32_t(std::find(clips.begin(), clips.end(), 601 + i) - clips.begin());
            if (from != i) {
                ASSERT_TRUE(KELD_COM_PROJECT_PRIT_MOVE(id, &from, 1, i));
            }
            drain();
        }
        ASSERT_EQ(itemClips(), (std::vector<uint32_t>{601, 602, 603, 604, 605}));
        EXPECT_EQ(KELD_COM_PROJECT_PRIT_MOVE(id, c.indexes.data(), uint32_t(c.indexes.size()), c.target), c.ok);
        drain();
        std::vector<uint32_t> want;
        for (uint32_t i : c.order) want.push_back(601 + i);
        EXPECT_EQ(itemClips(), want);
        EXPECT_EQ(itemOrders(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    }
}

// Insert and delete renumber the list without gaps.
TEST_F(BinItems, InsertAndDeleteRenumber)
{
    openItems();
    addClips({701, 702});
    const uint32_t added[] = {701, 702};
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_INSERT(id, added, 2, 3));
    drain();
    EXPECT_EQ(itemClips(), (std::vector<uint32_t>{601, 602, 603, 701, 702, 604, 605}));
    EXPECT_EQ(itemOrders(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    const uint32_t first[] = {701};
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_INSERT(id, first, 1, 0));
    drain();
    EXPECT_EQ(itemClips(), (std::vector<uint32_t>{701, 601, 602, 603, 701, 702, 604, 605}));

    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    const uint32_t gone[] = {NTM_CURS_RECORD_GET_ID(p->prits, 0, 0), NTM_CURS_RECORD_GET_ID(p->prits, 0, 5)};
    ASSERT_TRUE(KELD_COM_PROJECT_PRIT_DELETE(id, gone, 2));
    drain();
    EXPECT_EQ(itemClips(), (std::vector<uint32_t>{601, 602, 603, 701, 604, 605}));
    EXPECT_EQ(itemOrders(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// Writes the server refuses: nothing is renumbered, and an insert whose
// new items are refused after the others moved puts them back.
TEST_F(BinItems, RefusedWritesLeaveTheList)
{
    openItems();
    addClips({701});
    const uint32_t added[] = {701};
    sRefusing = content;
    _NTM_BASE_TABLE_FIND(content, F("PRIT"))->readOnly = 1;   // a guest's writes
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_INSERT(id, added, 1, 2), 0);
    const uint32_t one = 1;
    KELD_COM_PROJECT_PRIT_MOVE(id, &one, 1, 4);
    drain();
    EXPECT_EQ(itemClips(), (std::vector<uint32_t>{601, 602, 603, 604, 605}));
    EXPECT_EQ(itemOrders(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_PRE_INSERT, kKLDC, F("PRIT"), 0, refuseInserts, 0));
    ASSERT_TRUE(NTM_HOOK_REGISTER(NTM_HOOK_PRE_MODIFY, kKLDC, F("PRIT"), 0, takeModifies, 0));
    EXPECT_EQ(KELD_COM_PROJECT_PRIT_INSERT(id, added, 1, 2), 0);
    drain();
    EXPECT_EQ(itemClips(), (std::vector<uint32_t>{601, 602, 603, 604, 605}));
    EXPECT_EQ(itemOrders(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_NE(TEST_FILED_MESSAGES().find("not inserted"), std::string::npos);
}

}  // namespace binitems_test
