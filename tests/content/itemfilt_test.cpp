// Display filters and sort keys of a project object's visible items.
#include "project_world.h"

#include "content/itemfilt.h"

namespace itemfilt_test {

std::vector<uint8_t> bytesOf(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::vector<uint8_t>(b, b + n);
}

struct ItemFilters : ProjectWorld {
    uint32_t id = 0;

    // Bin 21 (display on the things) of project 20: clips 700 "Abc"
    // (placeholder, day 150000 9:00, 3 s), 701 "xAB" (day 150000 23:00,
    // 1 s), 702 "cd" (day 150001, 2 s), the marker 720 "Zed" (made on day
    // 150000), and a link to clip 799, which never arrives.
    void openBin()
    {
        const auto date = [](uint8_t hours, int32_t day) {
            const CPT t{hours, 0, 0, 0, day};
            return Val(F("DATE"), bytesOf(&t, sizeof t));
        };
        const auto dura = [](uint8_t seconds) {
            CPD d{};
            d.seconds = seconds;
            return Val(F("DURA"), bytesOf(&d, sizeof d));
        };
        insertOne(F("CLIP"), 700, {Val(F("NAME"), "Abc"), Val(F("FLAG"), 0x4), date(9, 150000), dura(3),
                                   Val(F("USER"), 0x301)});
        insertOne(F("CLIP"), 701, {Val(F("NAME"), "xAB"), date(23, 150000), dura(1), Val(F("USER"), 0xF00001FF)});
        insertOne(F("CLIP"), 702, {Val(F("NAME"), "cd"), date(0, 150001), dura(2), Val(F("USER"), 0x200)});
        insertOne(F("MARK"), 720, {Val(F("NAME"), "Zed"), Val(F("CLIP"), 700)});
        addProject(20, 200);
        addBin(21, 20, 200, KELD_BIN_F_THING_DISPLAY);
        addLinks(21, CP_FOURCC("clip"), {700, 701, 702, 799});
        addLinks(21, CP_FOURCC("mark"), {720});
        id = open(20);
        drain();
        KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 21);
        drain();
        advance(1);
        ASSERT_EQ(sorted(), (std::vector<uint32_t>{700, 701, 702, 720}));
    }
    std::vector<uint32_t> sorted()
    {
        std::vector<uint32_t> v = visible(id);
        std::sort(v.begin(), v.end());
        return v;
    }
    static std::vector<uint8_t> text(const char *s)
    {
        std::vector<uint8_t> p(256);
        STR_C2P(s, p.data());
        return p;
    }
};

std::vector<uint8_t> word(uint32_t v) { return bytesOf(&v, sizeof v); }
std::vector<uint8_t> day(int32_t d, uint8_t hours = 12)
{
    const CPT t{hours, 0, 0, 0, d};
    return bytesOf(&t, sizeof t);
}

// One filter at a time, applied: what each rule keeps; pairs without a
// rule of their own compare plainly; containment on a type or date and
// unknown pairs are refused. Links whose things never arrived stay out.
TEST_F(ItemFilters, EachRuleKeepsItsItems)
{
    openBin();
    const uint8_t one[1] = {1};
    const struct {
        const char *what;
        uint32_t field;
        uint16_t mode;
        std::vector<uint8_t> v1, v2;
        std::vector<uint32_t> kept;
    } cases[] = {
        {"name contains ab", KELD_ITEM_F_NAME, KELD_FILTER_CONTAINS, text("ab"), {}, {700, 701}},
        {"name contains nothing", KELD_ITEM_F_NAME, KELD_FILTER_CONTAINS, text(""), {}, {700, 701, 702, 720}},
        {"placeholder 1 keeps non-clips", KELD_ITEM_F_PLACEHOLDER, KELD_FILTER_EQUAL, {one, one + 1}, {}, {700, 720}},
        {"any time of the day", KELD_ITEM_F_DATE, KELD_FILTER_EQUAL, day(150000, 4), {}, {700, 701, 720}},
        {"another day", KELD_ITEM_F_DATE, KELD_FILTER_EQUAL, day(150001), {}, {702}},
        {"type equal", KELD_ITEM_F_TYPE, KELD_FILTER_EQUAL, word(CP_FOURCC("mark")), {}, {720}},
        {"type between", KELD_ITEM_F_TYPE, KELD_FILTER_RANGE, word(0), word(CP_FOURCC("clip")), {700, 701, 702}},
        {"name equal, folded", KELD_ITEM_F_NAME, KELD_FILTER_EQUAL, text("ABC"), {}, {700}},
        {"name between", KELD_ITEM_F_NAME, KELD_FILTER_RANGE, text("b"), text("d"), {702}},
        {"days between", KELD_ITEM_F_DATE, KELD_FILTER_RANGE, day(150001), day(150002), {702}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KELD_COM_PROJECT_FILTER_ADD(id, c.field, c.mode, c.v1.data(), c.v2.empty() ? nullptr : c.v2.data()),
                  1);
        ASSERT_EQ(KELD_COM_PROJECT_FILTER_APPLY(id), 1);
        EXPECT_EQ(sorted(), c.kept);
        ASSERT_EQ(KELD_COM_PROJECT_FILTER_REMOVE(id, c.field), 1);
    }
    const struct {
        uint32_t field;
        uint16_t mode;
    } refused[] = {{KELD_ITEM_F_DATE, KELD_FILTER_CONTAINS}, {KELD_ITEM_F_TYPE, KELD_FILTER_CONTAINS},
                   {KELD_ITEM_F_PLACEHOLDER, KELD_FILTER_RANGE}, {KELD_ITEM_F_DURATION, KELD_FILTER_EQUAL},
                   {KELD_ITEM_F_NAME, 7}};
    const std::vector<uint8_t> v = day(150000);
    for (const auto &r : refused)
        EXPECT_EQ(KELD_COM_PROJECT_FILTER_ADD(id, r.field, r.mode, v.data(), v.data()), 0) << r.field << "/" << r.mode;
    EXPECT_EQ(KELD_COM_PROJECT_FILTER_ADD(id, KELD_ITEM_F_NAME, KELD_FILTER_RANGE, v.data(), nullptr), 0);
    EXPECT_EQ(KELD_COM_PROJECT_FILTER_REMOVE(id, KELD_ITEM_F_NAME), 0) << "none left";
    TEST_FILED_MESSAGES();
}

// A second filter on a field replaces the first; message 13 each time;
// suspension keeps the filters and resuming says whether there are any.
TEST_F(ItemFilters, ReplaceSuspendAndResume)
{
    openBin();
    sHeard.clear();
    const auto ab = text("ab"), cd = text("cd");
    KELD_COM_PROJECT_FILTER_ADD(id, KELD_ITEM_F_NAME, KELD_FILTER_CONTAINS, ab.data(), nullptr);
    KELD_COM_PROJECT_FILTER_ADD(id, KELD_ITEM_F_NAME, KELD_FILTER_CONTAINS, cd.data(), nullptr);
    KELD_COM_PROJECT_FILTER_APPLY(id);
    EXPECT_EQ(sorted(), (std::vector<uint32_t>{702}));
    KELD_COM_PROJECT_FILTER_ADD(id, KELD_FILTER_SUSPEND, 0, nullptr, nullptr);
    KELD_COM_PROJECT_FILTER_APPLY(id);
    EXPECT_EQ(sorted(), (std::vector<uint32_t>{700, 701, 702, 720}));
    KELD_COM_PROJECT_FILTER_REMOVE(id, KELD_FILTER_SUSPEND);
    KELD_COM_PROJECT_FILTER_APPLY(id);
    EXPECT_EQ(sorted(), (std::vector<uint32_t>{702}));
    KELD_COM_PROJECT_FILTER_REMOVE(id, KELD_ITEM_F_NAME);
    KELD_COM_PROJECT_FILTER_REMOVE(id, KELD_FILTER_SUSPEND);
    EXPECT_EQ(sHeard, (std::vector<std::string>{"13:1", "13:1", "10:1/0", "13", "10:4/0", "13:1", "10:1/0", "13:0",
                                                "13:0"}));
}

// A thing that changes is filtered again after the delay; things arriving
// later pass the filters before they show.
TEST_F(ItemFilters, ChangedAndLateThingsPassTheFilters)
{
    openBin();
    const auto ab = text("ab");
    KELD_COM_PROJECT_FILTER_ADD(id, KELD_ITEM_F_NAME, KELD_FILTER_CONTAINS, ab.data(), nullptr);
    KELD_COM_PROJECT_FILTER_APPLY(id);
    modify(F("CLIP"), 702, Val(F("NAME"), "Lab"));
    drain();
    EXPECT_EQ(sorted(), (std::vector<uint32_t>{700, 701})) << "not before the delay";
    advance(1);
    EXPECT_EQ(sorted(), (std::vector<uint32_t>{700, 701, 702}));
    insertOne(F("CLIP"), 703, {Val(F("NAME"), "Tab")});
    insertOne(F("CLIP"), 704, {Val(F("NAME"), "Tea")});
    addLinks(21, CP_FOURCC("clip"), {703, 704});
    advance(1);
    advance(1);
    EXPECT_EQ(sorted(), (std::vector<uint32_t>{700, 701, 702, 703}));
}

// Keys in the order first added; a key that cannot order a pair leaves it
// to the next; the type key orders clips by display bits 8 to 19 only.
TEST_F(ItemFilters, SortKeys)
{
    openBin();
    const std::vector<uint32_t> before = visible(id);
    EXPECT_EQ(KELD_COM_PROJECT_SORT_APPLY(id), 0) << "no key";
    EXPECT_EQ(visible(id), before);
    for (uint32_t refused : {0u, 4u, 6u, 9u, 21u}) EXPECT_EQ(KELD_COM_PROJECT_SORT_ADD(id, refused, 0), 0) << refused;
    const struct {
        const char *what;
        std::vector<std::pair<uint32_t, uint8_t>> keys;
        std::vector<uint32_t> order;
    } cases[] = {
        {"name", {{KELD_ITEM_F_NAME, 0}}, {700, 702, 701, 720}},
        {"name descending", {{KELD_ITEM_F_NAME, 1}}, {720, 701, 702, 700}},
        {"duration, the marker has none, then name", {{KELD_ITEM_F_DURATION, 0}, {KELD_ITEM_F_NAME, 0}},
         {701, 702, 700, 720}},
        {"date descending; the marker made at 10:00", {{KELD_ITEM_F_DATE, 1}}, {702, 701, 720, 700}},
        {"type: display bits", {{KELD_ITEM_F_TYPE, 0}}, {701, 702, 700, 720}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_COM_PROJECT_SORT_REMOVE(id, 0, 1);
        for (const auto &[field, descending] : c.keys) ASSERT_EQ(KELD_COM_PROJECT_SORT_ADD(id, field, descending), 1);
        ASSERT_EQ(KELD_COM_PROJECT_SORT_APPLY(id), 1);
        EXPECT_EQ(visible(id), c.order);
    }
    // Adding a key again changes its direction, not its place.
    KELD_COM_PROJECT_SORT_ADD(id, KELD_ITEM_F_NAME, 0);
    KELD_COM_PROJECT_SORT_ADD(id, KELD_ITEM_F_TYPE, 1);
    uint32_t n = 0;
    KELD_COM_PROJECT_SORT_KEY *keys = KELD_COM_PROJECT_SORT_GET_LIST(id, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(keys[0].field, uint32_t(KELD_ITEM_F_TYPE));
    EXPECT_EQ(keys[0].descending, 1);
    EXPECT_EQ(keys[1].field, uint32_t(KELD_ITEM_F_NAME));
    MEM_DISPOSE_PTR(&keys);
    EXPECT_EQ(KELD_COM_PROJECT_SORT_REMOVE(id, KELD_ITEM_F_DATE, 0), 0);
    EXPECT_EQ(KELD_COM_PROJECT_SORT_REMOVE(id, KELD_ITEM_F_TYPE, 0), 1);
}

}  // namespace itemfilt_test
