// The word index in the engine's process: the words of a thing's own
// fields and of its text properties linked, stop words, renames that reuse
// link rows, deletes, groups that report once, and the re-index.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "word_world.h"
#include "app/propform.h"
#include "content/finderwords.h"
#include "engine/comeng.h"
#include "engine/comfinder.h"
#include "engine/compropsrv.h"

namespace comfinder_test {

constexpr uint32_t kClip = CP_FOURCC("clip"), kTiml = CP_FOURCC("timl");
constexpr uint32_t kNote = CP_FOURCC("NOTE");   // a text property

// What finished groups told: "changed type id" and "dirty id type".
std::vector<std::string> gTold;
// Property values the stand-in reader answers, by (thing, property).
std::map<std::pair<uint32_t, uint32_t>, std::string> gValues;
int gReads;

void answerRead(uintptr_t job, uintptr_t thing, uintptr_t property, uintptr_t done)
{
    auto it = gValues.find({uint32_t(thing), uint32_t(property)});
    KELD_PROP_DATA *v = nullptr;
    if (it != gValues.end()) {
        uint8_t p[256];
        STR_C2P(it->second.c_str(), p);
        v = KELD_PROP_DATA_NEW(CP_FOURCC("STRG"), p, p, p[0] + 1u);
    }
    reinterpret_cast<KELD_COM_PROP_COMPLETION>(done)(v ? KELD_COM_PROP_VALUE : KELD_COM_PROP_EMPTY, uint32_t(job), v, 0);
}

// Reads answer on a later turn, as the property server's do.
uint32_t readLater(uint32_t thing, uint32_t, uint32_t property, uint32_t, uint32_t, KELD_COM_PROP_COMPLETION done,
                   uint32_t, uint32_t)
{
    const uint32_t job = uint32_t(++gReads);
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, job, thing, property, reinterpret_cast<uintptr_t>(done), answerRead);
    return job;
}

struct Finder : WordWorld {
    KELD_APPL_CONTENT_HANDLERS savedContent{};
    const KELDCOM_MODULE *savedBins = nullptr;
    const KELDCOM_MODULE *savedKeys = nullptr;

    void SetUp() override
    {
        WordWorld::SetUp();
        gTold.clear();
        gValues.clear();
        gReads = 0;
        savedContent = gKELD_APPL_CONTENT;
        gKELD_APPL_CONTENT.comPropGet = readLater;
        savedBins = gKELDCOM_MODULES[KELDCOM_MOD_PROJECT];
        savedKeys = gKELDCOM_MODULES[KELDCOM_MOD_KEYS];
    }
    void TearDown() override
    {
        KELD_COM_FINDER_SRV_KILL();
        WordWorld::TearDown();
        gKELD_APPL_CONTENT = savedContent;
        gKELDCOM_MODULES[KELDCOM_MOD_PROJECT] = savedBins;
        gKELDCOM_MODULES[KELDCOM_MOD_KEYS] = savedKeys;
    }
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(WordWorld::begin());
        KELD_COM_FINDER_SRV_INIT();
        KELD_COM_FINDER_SRV_STATUS s{};
        ASSERT_EQ(_KELD_COM_FINDER_SRV_STATUS(&s), 1);
        // The smart bins and the thing keys, heard by the test in their places
        // (their start and stop as the engine's).
        static KELDCOM_MODULE bins, keys;
        bins = *gcKELDCOM_MODULE_LIST[KELDCOM_MOD_PROJECT];
        bins.thingChanged = [](uint32_t type, uint32_t id) { gTold.push_back(changed(type, id)); };
        keys = *gcKELDCOM_MODULE_LIST[KELDCOM_MOD_KEYS];
        keys.keysDirty = [](uint32_t id, uint32_t type) { gTold.push_back(dirty(id, type)); };
        gKELDCOM_MODULES[KELDCOM_MOD_PROJECT] = &bins;
        gKELDCOM_MODULES[KELDCOM_MOD_KEYS] = &keys;
    }
    // Until the index has nothing queued (its reads answer on later turns).
    void pump()
    {
        KELD_COM_FINDER_SRV_STATUS s{};
        for (int i = 0; i < 100; i++) {
            WordWorld::pump();
            if (!_KELD_COM_FINDER_SRV_STATUS(&s) || (!s.groups && !s.busy)) return;
        }
        ADD_FAILURE() << "the word index never ran empty";
    }
    static std::string changed(uint32_t type, uint32_t id) { return "changed " + std::to_string(type) + " " + std::to_string(id); }
    static std::string dirty(uint32_t id, uint32_t type) { return "dirty " + std::to_string(id) + " " + std::to_string(type); }

    static std::map<uint32_t, std::string> wordNames()
    {
        std::map<uint32_t, std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("WORD"), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            out[NTM_CURS_RECORD_GET_ID(c, 0, i)] = STR_TEXT(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("NAME"), i));
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    // The thing's links: (word, indexed record) sorted; the row ids apart.
    static std::vector<std::pair<std::string, uint32_t>> links(uint32_t thing, std::vector<uint32_t> *rows = nullptr)
    {
        const auto names = wordNames();
        std::vector<std::pair<std::string, uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("W2IT"), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++) {
            if (_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("ID  "), i) != thing) continue;
            const auto w = names.find(_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("WORD"), i));
            out.emplace_back(w == names.end() ? "?" : w->second, _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("KIND"), i));
            if (rows) rows->push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
        }
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        if (rows) std::sort(rows->begin(), rows->end());
        return out;
    }
    static void propertyChange(uint32_t change, uint32_t thing, uint32_t type, uint32_t property)
    {
        const KELD_PROP_UPDATE e{change, thing, type, property, 0, CP_FOURCC("STRG"), KELD_PROP_DEF_F_INDEXED};
        KELD_COM_FINDER_SRV_PROPERTY_UPDATE(&e, 1);
    }
};

using Links = std::vector<std::pair<std::string, uint32_t>>;
const uint32_t kOwn = CP_FOURCC("NAME");

// A name and a description that share a word give one link; a stop word
// gets none; the group reports once and marks the keys dirty.
TEST_F(Finder, OwnFieldsAreLinkedOnceEachWithoutStopWords)
{
    begin();
    put("WORD", 0, {{"TYPE", KELD_COM_WORD_STOP}}, {{"NAME", "the"}});
    pump();
    const uint32_t tl = put("TLIN", 0, {}, {{"NAME", "The Evening News"}, {"DESC", "news at ten"}});
    pump();
    EXPECT_EQ(links(tl), (Links{{"at", kOwn}, {"evening", kOwn}, {"news", kOwn}, {"ten", kOwn}}));
    EXPECT_EQ(gTold, (std::vector<std::string>{changed(kTiml, tl), dirty(tl, kTiml)}));
    // A change of the display field alone is not worked.
    gTold.clear();
    change("TLIN", tl, {{"USER", 7}});
    pump();
    EXPECT_TRUE(gTold.empty());
}

// The index's writes go to the engine's queue and answer later: the turn
// that works an item returns with them queued, the item stays busy until
// the last has answered, and the engine's passes then bring the links.
TEST_F(Finder, WritesAnswerLaterWithoutHoldingTheTurn)
{
    begin();
    const uint32_t clip = put("CLIP", 0, {}, {{"NAME", "quiet harbour"}});
    KELD_COM_FINDER_SRV_STATUS s{};
    for (int i = 0; i < 4 && _KELD_COM_FINDER_SRV_STATUS(&s) && !s.busy; i++) _CP_ASYNC_TASKS();
    ASSERT_EQ(s.busy, 1) << "the item waits for its writes";
    EXPECT_NE(gKELDCOM_ENG->base->writeJobs, nullptr) << "they wait in the engine's queue";
    pump();
    EXPECT_EQ(links(clip), (Links{{"harbour", kOwn}, {"quiet", kOwn}}));
    ASSERT_EQ(_KELD_COM_FINDER_SRV_STATUS(&s), 1);
    EXPECT_EQ(s.busy, 0);
    EXPECT_EQ(s.groups, 0u);
}

// Renames reuse the rows in order: three words to two rewrites two and
// deletes one; two to three rewrites two and adds one. Another clip's
// links stay as they were.
TEST_F(Finder, RenamesRewriteAddAndDeleteLinkRows)
{
    begin();
    const uint32_t other = put("CLIP", 0, {}, {{"NAME", "harbour storm"}});
    const uint32_t clip = put("CLIP", 0, {}, {{"NAME", "alpha beta gamma"}});
    pump();
    std::vector<uint32_t> otherRows;
    const Links otherLinks = links(other, &otherRows);
    ASSERT_EQ(otherLinks, (Links{{"harbour", kOwn}, {"storm", kOwn}}));
    std::vector<uint32_t> three;
    EXPECT_EQ(links(clip, &three).size(), 3u);

    change("CLIP", clip, {}, {{"NAME", "delta alpha"}});
    pump();
    std::vector<uint32_t> two;
    EXPECT_EQ(links(clip, &two), (Links{{"alpha", kOwn}, {"delta", kOwn}}));
    EXPECT_EQ(two, (std::vector<uint32_t>{three[0], three[1]})) << "the first two rows kept";

    change("CLIP", clip, {}, {{"NAME", "one two three"}});
    pump();
    std::vector<uint32_t> again;
    EXPECT_EQ(links(clip, &again), (Links{{"one", kOwn}, {"three", kOwn}, {"two", kOwn}}));
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], two[0]);
    EXPECT_EQ(again[1], two[1]);
    EXPECT_GT(again[2], three[2]) << "a new row";
    std::vector<uint32_t> otherAfter;
    EXPECT_EQ(links(other, &otherAfter), otherLinks);
    EXPECT_EQ(otherAfter, otherRows);
}

// Words found or made before are known without a look-up, and a WORD
// record written by somebody else drops what was known of it: a word made
// a stop word gets no more links, a removed word is made again, a renamed
// one is looked up under its new name, and a word shared by later items
// stays one record.
TEST_F(Finder, WordsWrittenByOthersAreLookedUpAgain)
{
    begin();
    const uint32_t first = put("CLIP", 0, {}, {{"NAME", "storm harbour lights"}});
    pump();
    ASSERT_EQ(links(first), (Links{{"harbour", kOwn}, {"lights", kOwn}, {"storm", kOwn}}));
    auto idOf = [](const std::string &word) {
        uint32_t id = 0;
        for (const auto &[i, name] : wordNames())
            if (name == word) id = i;
        return id;
    };
    const uint32_t storm = idOf("storm"), harbour = idOf("harbour"), lights = idOf("lights");
    ASSERT_TRUE(storm && harbour && lights);
    change("WORD", storm, {{"TYPE", KELD_COM_WORD_STOP}});
    remove("WORD", harbour);
    change("WORD", lights, {}, {{"NAME", "lamps"}});
    pump();
    const uint32_t second = put("CLIP", 0, {}, {{"NAME", "storm harbour lights"}});
    const uint32_t third = put("CLIP", 0, {}, {{"NAME", "lamps harbour"}});
    pump();
    EXPECT_EQ(links(second), (Links{{"harbour", kOwn}, {"lights", kOwn}})) << "the stop word is not linked";
    EXPECT_EQ(links(third), (Links{{"harbour", kOwn}, {"lamps", kOwn}}));
    EXPECT_NE(idOf("harbour"), harbour) << "made again";
    EXPECT_NE(idOf("lights"), lights) << "made again under the old name";
    const auto names = wordNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto &n) { return n.second == "harbour"; }), 1)
        << "the second and third clips share the word made again";
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto &n) { return n.second == "lamps"; }), 1);
}

// Two property changes of one thing before it is worked form one group
// (reported once); the same property queued twice is read once; deleting
// the thing removes its own links, the property server's removal entries
// those of its properties.
TEST_F(Finder, PropertyChangesGroupAndDeletesRemoveLinks)
{
    begin();
    const uint32_t clip = put("CLIP", 0, {}, {{"NAME", "harbour"}});
    pump();
    gTold.clear();
    gValues[{clip, kNote}] = "storm warning";
    gValues[{clip, kNote + 1}] = "storm";
    propertyChange(KELD_PROP_CHANGE_CHANGED, clip, kClip, kNote);
    propertyChange(KELD_PROP_CHANGE_CHANGED, clip, kClip, kNote + 1);
    propertyChange(KELD_PROP_CHANGE_CHANGED, clip, kClip, kNote + 1);
    pump();
    EXPECT_EQ(gReads, 2) << "the second entry of the same property was dropped";
    EXPECT_EQ(gTold, (std::vector<std::string>{changed(kClip, clip), dirty(clip, kClip)}));
    EXPECT_EQ(links(clip),
              (Links{{"harbour", kOwn}, {"storm", kNote}, {"storm", kNote + 1}, {"warning", kNote}}));
    // Entries without the indexed flag are not worked.
    const KELD_PROP_UPDATE plain{KELD_PROP_CHANGE_REMOVED, clip, kClip, kNote, 0, CP_FOURCC("STRG"), 0};
    KELD_COM_FINDER_SRV_PROPERTY_UPDATE(&plain, 1);
    pump();
    EXPECT_EQ(links(clip).size(), 4u);

    remove("CLIP", clip);
    pump();
    EXPECT_EQ(links(clip), (Links{{"storm", kNote}, {"storm", kNote + 1}, {"warning", kNote}}));
    propertyChange(KELD_PROP_CHANGE_THING_DELETED, clip, kClip, kNote);
    propertyChange(KELD_PROP_CHANGE_THING_DELETED, clip, kClip, kNote + 1);
    pump();
    EXPECT_TRUE(links(clip).empty());
}

// A re-index announces itself (45, 46), refuses a second request (44) and
// leaves an index that is current alone: its things are not reported, but
// their keys are marked dirty.
TEST_F(Finder, ReIndexRunsOnceAndReportsOnlyChangedThings)
{
    begin();
    const uint32_t a = put("CLIP", 0, {}, {{"NAME", "red fox"}});
    const uint32_t b = put("TLIN", 0, {}, {{"NAME", "blue whale"}});
    pump();
    // Links of b lost behind the index's back: the re-index finds fewer rows.
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("W2IT"), nullptr, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    for (uint32_t i = 0; i < c->recordCount; i++)
        if (_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("ID  "), i) == b) NTM_CURS_RECORD_DELETE_BY_ID(c, NTM_CURS_RECORD_GET_ID(c, 0, i));
    EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
    NTM_CURS_DISPOSE(&c);
    gTold.clear();
    gWordSent.clear();

    KELD_COM_FINDER_SRV_RE_INDEX(77);
    KELD_COM_FINDER_SRV_RE_INDEX(78);
    pump();
    EXPECT_EQ(messages(), (std::vector<uint32_t>{KELD_COM_FINDER_MSG_STARTED, KELD_COM_FINDER_MSG_RUNNING,
                                                 KELD_COM_FINDER_MSG_FINISHED}));
    // (The system projects made at the start are new to the index too.)
    const std::vector<std::string> mine = {dirty(a, kClip), changed(kClip, a), changed(kTiml, b), dirty(b, kTiml)};
    std::vector<std::string> told;
    for (const std::string &t : gTold)
        if (std::find(mine.begin(), mine.end(), t) != mine.end()) told.push_back(t);
    EXPECT_EQ(told, (std::vector<std::string>{dirty(a, kClip), changed(kTiml, b), dirty(b, kTiml)}));
    EXPECT_EQ(links(b), (Links{{"blue", kOwn}, {"whale", kOwn}}));
    KELD_COM_FINDER_SRV_STATUS s{};
    ASSERT_EQ(_KELD_COM_FINDER_SRV_STATUS(&s), 1);
    EXPECT_EQ(s.reIndexing, 0);
    EXPECT_EQ(s.groups, 0u);
    // Once finished, a new request runs again.
    gWordSent.clear();
    KELD_COM_FINDER_SRV_RE_INDEX(77);
    pump();
    EXPECT_EQ(messages(), (std::vector<uint32_t>{KELD_COM_FINDER_MSG_STARTED, KELD_COM_FINDER_MSG_FINISHED}));
}

// A backlog is worked a share per pass of the main loop, never all in one:
// the server's stations and jobs run between the shares. A share's writes
// go to the engine together (the words it made, the rows it added), and
// the next share waits for their answers.
TEST_F(Finder, BacklogIsWorkedAShareAPass)
{
    begin();
    std::vector<uint32_t> clips;
    const std::string kColours[3] = {"ash", "red", "tan"};
    const uint32_t n = 2 * KELD_COM_FINDER_ITEMS_PER_PASS + 3;
    for (uint32_t i = 0; i < n; i++) {
        const std::string name = "fox " + kColours[i % 3] + " w" + std::to_string(i);
        clips.push_back(put("CLIP", 0, {}, {{"NAME", name.c_str()}}));
    }
    KELD_COM_FINDER_SRV_STATUS s{};
    ASSERT_EQ(_KELD_COM_FINDER_SRV_STATUS(&s), 1);
    ASSERT_EQ(s.groups, n);
    // (The clips' dates, written by their trigger turn, queue them again.)
    int64_t before = s.groups;
    uint32_t passes = 0, mostWrites = 0;
    for (; (before || s.busy) && passes < 2000; passes++) {
        _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
        _CP_ASYNC_TASKS();
        uint32_t writes = 0;
        for (const NTM_JOB *j = gKELDCOM_ENG->base->writeJobs; j; j = j->next)
            writes += j->table && j->table->live.d.tableId != CP_FOURCC("CLIP");
        mostWrites = std::max(mostWrites, writes);
        ASSERT_EQ(_KELD_COM_FINDER_SRV_STATUS(&s), 1);
        EXPECT_LE(before - int64_t(s.groups), int64_t(KELD_COM_FINDER_ITEMS_PER_PASS)) << "pass " << passes;
        before = s.groups;
    }
    EXPECT_EQ(before, 0) << "the backlog was worked to the end";
    EXPECT_LE(mostWrites, 2u) << "a share's words and rows go as one insert each";
    for (uint32_t i : {0u, n / 2, n - 1}) {
        Links want{{"fox", kOwn}, {kColours[i % 3], kOwn}, {"w" + std::to_string(i), kOwn}};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(links(clips[i]), want) << "clip " << i;
    }
    // Words the shares share were made once.
    std::map<std::string, int> made;
    for (const auto &[id, name] : wordNames()) made[name]++;
    EXPECT_EQ(made["fox"], 1);
    EXPECT_EQ(made["tan"], 1);
}

TEST(FinderLanguage, NamesStopAtTheKnownCodes)
{
    EXPECT_STREQ(KELD_COM_FINDER_LANGUAGE_NAME(KELD_COM_LANG_ROMAN), "Roman / WinLatin");
    EXPECT_STREQ(KELD_COM_FINDER_LANGUAGE_NAME(KELD_COM_LANG_HEBREW), "Hebrew");
    EXPECT_STREQ(KELD_COM_FINDER_LANGUAGE_NAME(3), "Unknown");
}

}  // namespace comfinder_test
