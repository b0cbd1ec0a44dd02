// The base monitor on the headless screen: the table list, the marks of
// short jobs, the meters and lamps, the size rule and the context menu.
#include "dbui/basemon.h"

#include "controls/vumeter.h"
#include "core/timers.h"
#include "dbui/recwind.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string>

#include "recview_fixture.h"

namespace {

constexpr uint32_t kCont = CP_FOURCC("CONT");

struct Monitor : RecViewWorld {
    NTM_BASE_MON *mon() { return base->monitorRec; }
    CPWIND *window() { return NTM_BASE_GET_WIND(base); }
    void refresh(bool statistics)
    {
        base->changed = 1;
        base->statsChanged = statistics ? 1 : 0;
        _NTM_BASE_DRAW_STATS(base);
    }
    std::string cell(int32_t row, uint16_t column)
    {
        uint8_t t[256];
        _NTM_BASE_MON_CELL_TEXT(base, row, column, t);
        return pstr(t);
    }
    uint32_t records(uint32_t tableId) { return table(tableId)->indexes->entryCount; }
    uint32_t jobsOfKind(uint16_t kind)
    {
        uint32_t n = 0;
        for (NTM_JOB *lists : {base->maintJobs, base->writeJobs, base->readJobs, base->reindexJobs})
            for (NTM_JOB *j = lists; j; j = j->next) n += j->kind == kind;
        return n;
    }
    void selectAll() { N_RV_SELECT_ALL(&mon()->list, 0); }
    // The answers to the questions the menu item asks, in order.
    void menu(int16_t item, std::vector<bool> answers)
    {
        std::vector<std::function<void()>> steps;
        for (bool yes : answers) {
            steps.push_back([] {});
            steps.push_back([yes] { CP_WIND_HIT_ELEMENT(dialog(), yes ? 1 : 3); });
        }
        play(steps);
        _NTM_BASE_MON_MENU(base, item);
        EXPECT_EQ(gScriptStep, steps.size()) << "every question asked";
        gScript.clear();
    }
    // Whether a cell of the table list shows red on the screen.
    bool redIn(uint32_t row, uint16_t column)
    {
        run();
        CP_RECT r{};
        if (!N_RV_GET_RECT(&mon()->list, column, column, row, row, &r)) return false;
        for (int16_t v = r.top; v < r.bottom; v++)
            for (int16_t h = r.left; h < r.right; h++) {
                const CP_POINT p{v, h};
                CP_POINT g{};
                CP_VIEW_LOCAL_TO_GLOBAL_POINT(window()->view, &p, &g);
                const uint32_t px = PLAT_HL_PIXEL(g.v, g.h);
                if (((px >> 16) & 0xFF) > 0xC0 && ((px >> 8) & 0xFF) < 0x40 && (px & 0xFF) < 0x40) return true;
            }
        return false;
    }
    uint32_t pixel(uint16_t index)
    {
        CP_RECT r{};
        CP_ELEMENT_GETPOS(window(), index, &r);
        const CP_POINT p{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
        CP_POINT g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(window()->view, &p, &g);
        return PLAT_HL_PIXEL(g.v, g.h);
    }
};

// The list follows the base's tables: a table mounted while the window is
// open is a new row at the next change redraw, one in the other byte order
// has " *", and the columns show counts, keys and caches.
// Made hidden with its base, titled with its name, the base its user
// record; its idle runs the pass only when statistics are due.
TEST_F(Monitor, MadeHiddenWithItsBaseAndItsIdleRunsThePass)
{
    CPWIND *w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->classID, NTM_BASE_MONITOR_CLASS);
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));
    EXPECT_EQ(w->userData, base);
    uint8_t title[256] = {0};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(pstr(title), pstr(base->name));

    base->indexBytes = 777;   // stale: the pass counts again from the tables
    base->statsChanged = 0;
    _CP_WIND_IDLE_ALL();
    EXPECT_EQ(base->indexBytes, 777u) << "no statistics due: no pass";
    base->statsChanged = 1;
    _CP_WIND_IDLE_ALL();
    EXPECT_NE(base->indexBytes, 777u);
    EXPECT_EQ(base->statsChanged, 0);
    EXPECT_EQ(base->changed, 0);
}

TEST_F(Monitor, ListsTheTables)
{
    ASSERT_NE(mon(), nullptr);
    refresh(false);
    EXPECT_EQ(mon()->list.rowCount, 1u);
    EXPECT_EQ(cell(-1, 0), "Table");
    EXPECT_EQ(cell(0, 0), "Clips");
    EXPECT_EQ(cell(0, 2), "Record (u)");
    EXPECT_EQ(cell(0, 3), "No cache");

    makeTable(kRvNotes, "Notes", {{kRvName, "Name", NTM_TYPE_STR31, NTM_FIELD_F_INDEXED | NTM_FIELD_F_UNIQUE}});
    // Its data file in little-endian order: the same as this machine's on
    // a little-endian one.
    table(kRvNotes)->otherByteOrder = std::endian::native == std::endian::big;
    _NTM_BASE_DRAW_STATS(base);   // the mount set the changed byte
    EXPECT_EQ(mon()->list.rowCount, 2u);
    EXPECT_EQ(cell(0, 0), "Notes *") << "the newest table first, as the base lists them";
    EXPECT_EQ(cell(1, 0), "Clips");
    EXPECT_EQ(cell(0, 2), "Record (u), Name (u)");
    ASSERT_EQ(NTM_BASE_TABLE_SET_CACHE_SIZE(base, kRvNotes, 10 * table(kRvNotes)->live.d.recordSize), 1);
    const std::string slots = ", " + std::to_string(table(kRvNotes)->cacheSlotCount) + " slots";
    EXPECT_NE(cell(0, 3).find(slots), std::string::npos) << cell(0, 3);
}

// A write job that starts and ends between two statistics refreshes shows
// the table's count red at the next one, and only there.
TEST_F(Monitor, ShortWriteShowsOnce)
{
    CP_WIND_SHOW(window());
    refresh(true);
    NTM_CURS *c = stored({"a", "b", "c"});
    ASSERT_NE(c, nullptr);
    NTM_TABLE *t = table(kRvClips);
    EXPECT_EQ(t->writePending, 0) << "the job is over";
    refresh(false);
    EXPECT_EQ(t->monWriteShown, 0);
    refresh(true);
    EXPECT_EQ(t->monWriteShown, 1);
    EXPECT_EQ(cell(0, 1), "3");
    EXPECT_TRUE(redIn(0, 1)) << "the count is drawn red";
    refresh(true);
    EXPECT_EQ(t->monWriteShown, 0);
    EXPECT_FALSE(redIn(0, 1));
}

// The hit rate is 0 until the first hit; the peaks show and restart from
// the current lengths; the lamps light in their colours, green while quiet,
// yellow and red while files are open and data waits.
TEST_F(Monitor, MetersAndLamps)
{
    EXPECT_EQ(_NTM_BASE_MON_HIT_RATE(0, 0), 0u);
    EXPECT_EQ(_NTM_BASE_MON_HIT_RATE(0, 40), 0u);
    EXPECT_EQ(_NTM_BASE_MON_HIT_RATE(3, 1), 75u);

    base->cacheHits = 0;
    base->cacheMisses = 12;
    refresh(true);
    auto *vu = static_cast<N_VU *>(element(window(), NTM_BASE_MON_E_HIT_RATE)->control);
    ASSERT_NE(vu, nullptr);
    EXPECT_EQ(vu->target, 0u);

    base->writeMax = 7;
    base->writeCount = 2;
    refresh(false);
    EXPECT_EQ(base->writeMax, 2u) << "the peak restarts from the current length";

    CPWIND *w = window();
    CP_WIND_SHOW(w);
    run();
    // Lamp, activity bits that light it (0: lit while none of the data or
    // index side's bits is set), and its colour when lit.
    struct LampCase {
        uint16_t index, bits, quiet;
        char colour;
    };
    const LampCase lamps[] = {
        {NTM_BASE_MON_E_FLUSH_WAITS, NTM_ACT_FLUSH, 0, 'r'},
        {NTM_BASE_MON_E_INDEX_WAITS, NTM_ACT_INDEX_DIRTY, 0, 'r'},
        {NTM_BASE_MON_E_FILE_OPEN, NTM_ACT_FILE_OPEN, 0, 'y'},
        {NTM_BASE_MON_E_INDEX_OPEN, NTM_ACT_INDEX_OPEN, 0, 'y'},
        {NTM_BASE_MON_E_FILES_QUIET, 0, NTM_ACT_FILE_OPEN | NTM_ACT_FLUSH, 'g'},
        {NTM_BASE_MON_E_INDEX_QUIET, 0, NTM_ACT_INDEX_OPEN | NTM_ACT_INDEX_DIRTY, 'g'},
    };
    auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    std::string seen;   // the colours seen lit
    // The lamps as the screen shows them after a statistics refresh.
    auto check = [&] {
        refresh(true);
        run();
        int lit = 0;
        for (const LampCase &l : lamps) {
            const bool on = l.bits ? (base->activity & l.bits) != 0 : (base->activity & l.quiet) == 0;
            ASSERT_EQ(CP_ELEMENT_GETVAL(w, l.index), on ? 1 : 0) << l.index;
            const uint32_t p = pixel(l.index);
            const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
            if (!on) {
                EXPECT_LT(std::max({r, g, b}), 0xC0) << l.index << std::hex << " " << p << ": an unlit lamp is dark";
                continue;
            }
            lit++;
            if (seen.find(l.colour) == std::string::npos) seen += l.colour;
            const bool right = l.colour == 'r'   ? r > 0x80 && g < r / 2 && b < r / 2
                               : l.colour == 'y' ? r > 0x80 && g > 0x60 && b < 0x40
                                                 : g > 0x60 && r < 0x40 && b < 0x40;
            EXPECT_TRUE(right) << l.index << std::hex << " " << p;
        }
        EXPECT_GE(lit, 2) << "each side shows either activity or quiet";
    };
    check();
    // Records just written: files open and data waiting light the others.
    NTM_CURS *c = stored({"a"});
    NTM_CURS_DISPOSE(&c);
    check();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, "gry") << "activity " << base->activity;
    PLAT_HL_SAVE_PNG((dir + "/monitor.png").c_str());
}

// Without its window (none could be made) the base idle runs the
// maintenance pass itself.
TEST_F(Monitor, PassRunsWithoutTheWindow)
{
    NTM_CURS *c = stored({"a"});
    NTM_CURS_DISPOSE(&c);
    CP_WIND_KILL(window());
    ASSERT_EQ(NTM_BASE_GET_WIND(base), nullptr);
    base->indexBytes = 0;
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            CP_TIMERS_IDLE();
            _NTM_BASE_IDLE(base->uid);
            return base->indexBytes != 0;
        },
        10));
}

// Dragging the window below 214 pixels leaves a 125-pixel strip without
// the list; taller, the list comes back and fills the window.
TEST_F(Monitor, SizeRule)
{
    CPWIND *w = window();
    CP_WIND_SHOW(w);
    run();
    auto dragTo = [&](int16_t width, int16_t height) {
        uint16_t cw = 0, ch = 0;
        CP_VIEW_GET_SIZE(w->view, &cw, &ch);
        CP_POINT corner{int16_t(ch - 3), int16_t(cw - 3)}, g{};
        CP_VIEW_LOCAL_TO_GLOBAL_POINT(w->view, &corner, &g);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, g.v, g.h, 1, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(g.v + height - ch), int16_t(g.h + width - cw), 0, 0);
        PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, int16_t(g.v + height - ch), int16_t(g.h + width - cw), 1, 0);
        run();
        CP_VIEW_GET_SIZE(w->view, &cw, &ch);
        return std::pair<int, int>{cw, ch};
    };
    auto [w1, h1] = dragTo(300, 180);
    EXPECT_EQ(h1, NTM_BASE_MON_STRIP_HEIGHT);
    EXPECT_EQ(w1, NTM_BASE_MON_MIN_WIDTH);
    EXPECT_FALSE(CP_ELEMENT_GETVIS(w, NTM_BASE_MON_E_LIST));

    auto [w2, h2] = dragTo(600, 400);
    EXPECT_EQ(w2, 600);
    EXPECT_TRUE(CP_ELEMENT_GETVIS(w, NTM_BASE_MON_E_LIST));
    CP_RECT r{};
    CP_ELEMENT_GETPOS(w, NTM_BASE_MON_E_LIST, &r);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 580);
    EXPECT_EQ(h2, r.bottom + 3);
    EXPECT_LE(h2, 400);
}

// Every question answered no does nothing; test fill adds 2000 records to
// each selected table; pack asks about the containers table by table.
TEST_F(Monitor, ContextMenu)
{
    makeTable(kRvNotes, "Notes", {{kCont, "Data", NTM_TYPE_CONTAINER}});
    refresh(false);
    selectAll();
    for (int16_t item : {NTM_BASE_MON_M_PACK, NTM_BASE_MON_M_REINDEX, NTM_BASE_MON_M_FILL}) menu(item, {false});
    EXPECT_TRUE(NTM_JOB_CUE_EMPTY(base));

    menu(NTM_BASE_MON_M_FILL, {true});
    drain();
    EXPECT_EQ(records(kRvClips), NTM_BASE_MON_FILL_COUNT);
    EXPECT_EQ(records(kRvNotes), NTM_BASE_MON_FILL_COUNT);

    NTM_CURS *notes = all(kRvNotes);   // a container block to pack
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(NTM_CURS_CONTAINER_SET_CONTENT(notes, 0, kCont, 0, "abc", 3, TEST_PSTR("x"), kCont, 0, 0), 1);
    NTM_CURS_DISPOSE(&notes);
    drain();
    menu(NTM_BASE_MON_M_PACK, {true, true, false});   // Notes (listed first): its containers too; Clips: no
    EXPECT_EQ(jobsOfKind(NTM_JOB_PACK), 2u);
    EXPECT_EQ(jobsOfKind(NTM_JOB_CONT_PACK), 1u) << "the containers of Notes only";
    drain();

    N_RV_SELECT_NONE(&mon()->list, 0);
    menu(NTM_BASE_MON_M_FILL, {});   // nothing selected: not even asked
}

// Container repair works on the first selected table only.
TEST_F(Monitor, ContainerRepairTakesTheFirstTable)
{
    makeTable(kRvNotes, "Notes", {{kCont, "Data", NTM_TYPE_CONTAINER}});
    makeTable(kRvNotes + 1, "More", {{kCont, "Data", NTM_TYPE_CONTAINER}});
    refresh(false);
    N_RV_SELECT_NONE(&mon()->list, 0);
    N_RV_SET_SELECTED(&mon()->list, 1, 1, 0);   // Notes (the newest table is first)
    N_RV_SET_SELECTED(&mon()->list, 2, 1, 0);   // Clips
    auto containerFiles = [&](const char *name) {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator(folder(name)))
            n += e.path().extension() == ".cda";
        return n;
    };
    ASSERT_EQ(containerFiles("Notes") + containerFiles("More"), 0);
    _NTM_BASE_MON_MENU(base, NTM_BASE_MON_M_CONT_FIX);
    EXPECT_EQ(containerFiles("Notes"), 1);
    EXPECT_EQ(containerFiles("More"), 0);
}

}  // namespace

namespace {

// A double click opens a record-list window on a new cursor for each
// selected table; the window owns the cursor.
TEST_F(Monitor, OpensRecordLists)
{
    makeTable(kRvNotes, "Notes", {{kRvName, "Name", NTM_TYPE_STR31}});
    refresh(false);
    selectAll();
    _NTM_BASE_MON_OPEN_LISTS(base);
    std::vector<uint32_t> tables;
    for (CPWIND *w = gWINDLIST; w; w = w->next) {
        uint32_t id = 0;
        if (NTM_CURS *c = NTM_UI_WIND_GET_INFO(w, nullptr, &id)) {
            tables.push_back(id);
            EXPECT_EQ(c->baseId, kDbWorldBase);
        }
    }
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<uint32_t>{kRvClips, kRvNotes}));
}

}  // namespace
