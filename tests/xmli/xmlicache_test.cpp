// The XML interface's object cache on simulated time: parsers reused,
// project objects kept per user and answering a repeated select or query
// at once, failed objects dropped at release, idle objects gone ten
// minutes after their last allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/xmlparse.h"
#include "content/markerobj.h"
#include "content/project_world.h"
#include "xmli/xmlicache.h"
#include "xmli/xmlireq.h"

namespace {

// One line per event, "refcon:event" and then the data if there is any. The refcon shows which
// allocation an event was reported to.
std::vector<std::string> sEvents;

// Data is read for two events: a count for QUERIED, as in "7:2 2", and a text for FAILED, as in
// "10:0 " with the reason behind it. Other events give just the two numbers, as in "7:1".
void keepEvent(uint32_t event, KELD_XMLI_OBJECT_CONTROLLER *, const void *data, uintptr_t, uintptr_t refcon)
{
    std::string line = std::to_string(refcon) + ":" + std::to_string(event);
    if (event == KELD_XMLI_OBJ_EV_QUERIED && data) line += " " + std::to_string(*static_cast<const uint32_t *>(data));
    if (event == KELD_XMLI_OBJ_EV_FAILED && data) line += " " + std::string(static_cast<const char *>(data));
    sEvents.push_back(line);
}

// Counts the objects in the list whatever their kind, in use or idle.
size_t cached(void) { return MEM_LLD_COUNT(gKELD_XMLI_OBJECT_CONTROLLERs); }

struct XmliCache : ProjectWorld {
    void SetUp() override
    {
        ProjectWorld::SetUp();
        sEvents.clear();
    }
    // Objects can hold a marker object, so they go before the marker module is reset, and both
    // before the world beneath them.
    void TearDown() override
    {
        _KELD_XMLI_OBJECT_CONTROLLER_KILL();
        _KELD_COM_MARKER_RESET();
        ProjectWorld::TearDown();
    }
    static void minutes(uint32_t n) { advance(n * 60.0); }
};

TEST_F(XmliCache, ParsersAreReusedAndIdleOnesGoTenMinutesAfterTheirAllocation)
{
    KELD_XMLI_OBJECT_CONTROLLER *a = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 1);
    ASSERT_NE(a, nullptr);
    XML_PARSER *p = _KELD_XMLI_OBJECT_CONTROLLER_GET_XML(a);
    ASSERT_NE(p, nullptr);
    // Gives the parser a tree, so that the check after the release has something to find gone.
    ASSERT_EQ(XML_PARSE_DATA(p, "<a/>", 4), 1);
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(a);
    EXPECT_EQ(p->tree.firstRoot, nullptr) << "released with an empty tree";
    EXPECT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 2), a) << "the same parser again";
    KELD_XMLI_OBJECT_CONTROLLER *b = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a) << "one in use: a second is made";
    EXPECT_EQ(cached(), 2u);

    // a allocated at 0, b at 1 minute; at 10 minutes only a is due.
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(a);
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(b);
    minutes(1);
    // Both are allocated afresh at minute 1, and it is this time that counts, not when they were
    // made. At minute 10 they are 9 minutes old.
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 4), a);
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_XML, 0, nullptr, 5), b);
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(a);
    // Moves the clock by 60 * 25 * 9 = 13500 frames, 9 minutes at 25 frames a second, without
    // advance(). The pending clean-up does not run by itself, and the hook can be called by hand.
    CPT_ADD_FRAMES(&sNow, 60 * 25 * 9);
    _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY_HOOK(1);
    EXPECT_EQ(cached(), 2u) << "an aborted clean-up does nothing";
    _KELD_XMLI_OBJECT_CONTROLLER_CLEANUP_DELAY_HOOK(0);
    EXPECT_EQ(cached(), 2u) << "a is 9 minutes old, b in use";

    // The delay restarts at every release: b's release at 10 minutes puts
    // the clean-up at 20, where both are due.
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(b);
    // At minute 19 both are 18 minutes old and still there: age alone removes nothing until the
    // clean-up runs at minute 20.
    minutes(9);
    EXPECT_EQ(cached(), 2u);
    minutes(1);
    EXPECT_EQ(cached(), 0u);
    EXPECT_EQ(gKELD_XMLI_OBJECT_CONTROLLER_DELAY, nullptr) << "not restarted by the clean-up";
}

// Follows one project object through three requests, told apart by their refcons 7, 8 and 10:
// loaded from the world, answered from the cache, then failed and disposed of.
TEST_F(XmliCache, ProjectsOfTheSameUserAnswerFromTheCache)
{
    addProject(2, 20);
    addBin(21, 2, 20);
    addClips({500, 501});
    addLinks(21, F("clip"), {500, 501});
    KELD_XMLI_OBJECT_CONTROLLER *c = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_PROJECT, 1, keepEvent, 7);
    ASSERT_NE(c, nullptr);
    // 1 means that the select was accepted; the outcome arrives as an event once drain() has run.
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, 2), 1);
    drain();
    EXPECT_EQ(sEvents, (std::vector<std::string>{"7:1"}));
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_QUERY(c, 21), 1);
    drain();
    // Bin 21 has two clips linked to it, hence the count of 2.
    EXPECT_EQ(sEvents, (std::vector<std::string>{"7:1", "7:2 2"}));
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(c);

    // The next request of the same user: answered within the calls.
    sEvents.clear();
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_PROJECT, 1, keepEvent, 8), c);
    EXPECT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, 2), 1);
    EXPECT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_QUERY(c, 21), 1);
    // No drain() stands between the calls and this check, so the events must have come within the
    // calls. They carry the new refcon 8.
    EXPECT_EQ(sEvents, (std::vector<std::string>{"8:1", "8:2 2"}));
    KELD_XMLI_OBJECT_CONTROLLER *other = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_PROJECT, 3, keepEvent, 9);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, c) << "another user's project object is another";
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(other);
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(c);

    // A project that fails to load is not kept.
    sEvents.clear();
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_PROJECT, 1, keepEvent, 10), c);
    // Selecting project 99, which does not exist, is accepted as well; the failure comes later as
    // event 0.
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, 99), 1);
    drain();
    ASSERT_EQ(sEvents.size(), 1u);
    EXPECT_EQ(sEvents[0].rfind("10:0 ", 0), 0u) << sEvents[0];
    EXPECT_TRUE(c->disposeOnRelease);
    // Taken just before the release and compared as a difference, because the other user's object
    // is still in the cache.
    const size_t before = cached();
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(c);
    EXPECT_EQ(cached(), before - 1);
    // What remains belongs to user 3, so the object that went was user 1's.
    for (auto *k = gKELD_XMLI_OBJECT_CONTROLLERs; k; k = reinterpret_cast<KELD_XMLI_OBJECT_CONTROLLER *>(k->link.next))
        EXPECT_EQ(k->key, 3u);
}

// A clip's markers: loaded once, answered from the cache for the next
// request; a clip that is not there fails and its object is not kept.
TEST_F(XmliCache, MarkerObjectsAnswerARepeatedClipFromTheCache)
{
    addClips({500});
    KELD_XMLI_OBJECT_CONTROLLER *c = _KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_MARKER, 0, keepEvent, 11);
    ASSERT_NE(c, nullptr);
    drain();
    // Drops whatever the allocation reported, so that the list shows the select's events alone.
    sEvents.clear();
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, 500), 1);
    EXPECT_TRUE(sEvents.empty()) << "answered later, through the marker object";
    drain();
    EXPECT_EQ(sEvents, (std::vector<std::string>{"11:1"}));
    EXPECT_TRUE(c->selectionLoaded);
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(c);

    sEvents.clear();
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_ALLOC(KELD_XMLI_OBJ_MARKER, 0, keepEvent, 12), c);
    EXPECT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, 500), 1);
    EXPECT_EQ(sEvents, (std::vector<std::string>{"12:1"})) << "within the call";

    sEvents.clear();
    // The object holds clip 500 with its markers loaded. Selecting a missing clip on it must fail
    // and not answer with the old selection.
    ASSERT_EQ(_KELD_XMLI_OBJECT_CONTROLLER_SELECT(c, 99), 1);
    drain();
    ASSERT_FALSE(sEvents.empty());
    EXPECT_EQ(sEvents[0].rfind("12:0 ", 0), 0u) << sEvents[0];
    EXPECT_TRUE(c->disposeOnRelease);
    // The release disposes of the object, so the marker's id is copied out while c can still be
    // read.
    const uint32_t marker = c->marker;
    const size_t before = cached();
    _KELD_XMLI_OBJECT_CONTROLLER_FREE(c);
    EXPECT_EQ(cached(), before - 1);
    uint32_t count = 0;
    // A return of 0 shows that the id no longer leads to a marker object: disposing of the
    // controller closed it too.
    EXPECT_EQ(KELD_COM_MARKER_ITEM_COUNT_GET(marker, &count), 0) << "the marker object is closed";
}

} // namespace
