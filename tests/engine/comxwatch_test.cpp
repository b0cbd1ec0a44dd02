// XML import watch folders on the engine's own base in this process: XMLI
// rows written directly, folders of files on disk, the scan driven by a
// clock of the test's own.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/objurl.h"
#include "db/trans.h"
#include "engine/comanal.h"
#include "engine/comdb.h"
#include "engine/comsetup.h"
#include "engine/comximp.h"
#include "engine/comxwatch.h"
#include "keld_paths.h"
#include "tl_world.h"

namespace comxwatch_test {

using namespace tlw;
namespace fs = std::filesystem;

constexpr uint32_t kXwXMLI = CP_FOURCC("XMLI");
enum : uint32_t { fXwPath = CP_FOURCC("PATH"), fXwData = CP_FOURCC("DATA") };

// The time the asynchronous tasks are given; after SetUp only advance() moves it, so scans fall
// due at exact seconds however slowly the test runs.
CPT gXwNow;
uint32_t XW_CLOCK(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gXwNow;
    return 0;
}

std::vector<std::pair<std::string, int32_t>> gXwLines;
// Records the text and the numeric code of a message. The tests go by the code, which tells the
// reasons for skipping a file apart without depending on the wording.
int32_t XW_SYSMESS_HOOK(void *, uint32_t, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || size < KELDACM_SYSMESS_SIZE) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    const uint8_t *t = p + offsetof(KELDACM_SYS_MESS, text);
    // The text starts with its length byte; the code is stored big-endian and converted here.
    gXwLines.push_back({std::string(reinterpret_cast<const char *>(t + 1), t[0]),
                        int32_t(CORE_GET_BE32(p + offsetof(KELDACM_SYS_MESS, code)))});
    return 1;
}

// Turns a disk path into the object address that XMLI rows hold. The file or folder should exist
// when it is called; RowsComeAndGoWhileRunning therefore removes its folder only afterwards.
std::string XW_ADDRESS(const std::string &path, bool folder)
{
    CP_FSSPEC spec{};
    OBJURL url{};
    EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, folder ? 1 : 0), 0) << path;
    EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0)) << path;
    return url;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// scan can see it.
void XW_WRITE(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string XW_CLIP_DOC(const std::string &name)
{
    return "<?xml version=\"1.0\"?><KELDImport><clip><name>" + name + "</name></clip></KELDImport>";
}

// Tests first write their files and rows, then call begin() to start the watch, and move time with
// advance(). SetUp leaves the watch unstarted for that reason.
struct WatchFolders : World {
    void SetUp() override
    {
        World::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
        gXwLines.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELDACM_SYSMESS_ID, XW_SYSMESS_HOOK, 0, 0, 0, 0, 0);
        // Starts from the real time and is installed before the watch begins, so that its first
        // scan is already planned on the test's clock.
        CPT_RTC_GET(&gXwNow);
        CP_ASYNC_CLOCK_SET_SOURCE(XW_CLOCK, 0);
    }
    void TearDown() override
    {
        // The watch works on the base and is therefore ended before World closes it.
        KELDCOM_XWATCH_KILL();
        World::TearDown();
    }
    std::string folder(const std::string &name)
    {
        const std::string p = dir + "/" + name;
        fs::create_directories(p);
        return p;
    }
    // An XMLI row; path and mapping are object addresses ("" none).
    static void row(uint32_t id, const std::string &name, const std::string &path, const std::string &mapping = "")
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kXwXMLI, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        // The id is set by hand, so tests can delete the row by it later.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        // One length byte and up to 63 characters fit; longer names must not be passed.
        uint8_t p[64] = {uint8_t(name.size())};
        memcpy(p + 1, name.data(), name.size());
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, p, p[0] + 1u, 0);
        // Addresses are stored as C strings, hence size + 1 for the final zero. An empty one
        // leaves the field unset, which the test with the row "Unset" relies on.
        if (!path.empty()) NTM_CURS_FIELD_SET_EXTENDED(c, 1, fXwPath, 0, path.c_str(), uint32_t(path.size() + 1), 0);
        if (!mapping.empty())
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fXwData, 0, mapping.c_str(), uint32_t(mapping.size() + 1), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    void begin()
    {
        // May be called again after KELDCOM_XWATCH_KILL, which is how the conversion test plays a
        // restart.
        KELDCOM_XWATCH_INIT(&modules);
        drain();
    }
    void advance(uint32_t seconds)
    {
        // The clock moves first, then the due tasks run, then the writes they queued. The tasks
        // get one pass per call: advance(10) is a single jump and not ten seconds of scanning, so
        // tests that need several scans call advance(1) in a loop.
        CPT_ADD_SECONDS(&gXwNow, seconds);
        _CP_ASYNC_TASKS();
        drain();
    }
    static std::set<std::string> clipNames()
    {
        std::set<std::string> out;
        // A set hides duplicates: a document imported twice would not show here, so tests that
        // care also look at record counts or at the files left.
        for (const auto &[id, r] : records(kCLIP)) out.insert(text(kCLIP, r, kName));
        return out;
    }
    static std::set<std::string> files(const std::string &path)
    {
        std::set<std::string> out;
        // Folders are listed too, so a "Skipped Files" folder would appear among the names.
        for (const auto &e : fs::directory_iterator(path)) out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(WatchFolders, FoldersTakeTurnsOneFileASecondThenLookEveryTenSeconds)
{
    const std::string a = folder("A"), b = folder("B");
    for (const char *n : {"a1", "a2"}) XW_WRITE(a + "/" + n + ".xml", XW_CLIP_DOC(n));
    for (const char *n : {"b1", "b2"}) XW_WRITE(b + "/" + n + ".xml", XW_CLIP_DOC(n));
    XW_WRITE(a + "/.hidden.xml", XW_CLIP_DOC("hidden"));
    row(10, "A", XW_ADDRESS(a + "/", true));
    row(11, "B", XW_ADDRESS(b + "/", true));
    begin();
    ASSERT_EQ(_KELDCOM_XWATCH_FOLDER_COUNT(), 2u);
    // Stops one second short of the first scan, so the first step below falls exactly on it.
    advance(KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT - 1);
    EXPECT_TRUE(clipNames().empty());
    // The sets grow by one clip per second and alternate between the folders: a1, b1, a2, b2.
    // Emptying A before turning to B would fail at the second step.
    const std::vector<std::set<std::string>> steps = {
        {"a1"}, {"a1", "b1"}, {"a1", "b1", "a2"}, {"a1", "b1", "a2", "b2"}};
    for (size_t i = 0; i < steps.size(); i++) {
        advance(1);
        EXPECT_EQ(clipNames(), steps[i]) << "scan " << i;
    }
    // Imported files go; dot-files are not looked at.
    EXPECT_EQ(files(a), std::set<std::string>{".hidden.xml"});
    EXPECT_TRUE(files(b).empty());
    // Nothing waits: the next look is 10 s after the empty scan.
    advance(1);
    XW_WRITE(b + "/b3.xml", XW_CLIP_DOC("b3"));
    // The pause is split into all but one second and the last one, which catches a scan that comes
    // too early as well as one too late.
    advance(KELDCOM_XWATCH_IDLE_SCAN - 1);
    EXPECT_EQ(clipNames().count("b3"), 0u);
    advance(1);
    EXPECT_EQ(clipNames().count("b3"), 1u);
}

// A turn held open across idle passes by code outside the base (as the
// mirror's compare holds its own): a clip flagged for analysis and an
// imported document are written after it ends, and the server goes on
// answering reads meanwhile.
int32_t XW_HELD_TURN(uint32_t, int32_t, uintptr_t) { return 1; }

TEST_F(WatchFolders, WritesWaitForATurnHeldOpenAndRunAfterIt)
{
    const std::string a = folder("A");
    row(10, "A", XW_ADDRESS(a + "/", true));
    put(kCLIP, 5, {W(CP_FOURCC("SEEN"), 1), T(kName, "flagged")});
    begin();
    KELDCOM_CLAN_INIT(gKELDCOM_ENG);
    // The request only queues the turn; drain() lets it begin, and the check after it makes sure
    // the base is really held before anything else is tried.
    const uint32_t held = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, XW_HELD_TURN, 0, 0);
    drain();
    ASSERT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), held);
    XW_WRITE(a + "/doc.xml", XW_CLIP_DOC("imported"));
    // Reads the row afresh on each call, so the same lambda serves before and after the turn ends.
    const auto flag = [] {
        const Bytes r = records(kCLIP).at(5);
        return NTM_GET<uint16_t>(r.data() + field(kCLIP, CP_FOURCC("SEEN"))->offset);
    };
    // The analysis takes the clip and the scan the file; both wait for their turns.
    advance(KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT);
    // Twenty seconds span more than one idle interval, enough for a repeated scan to import the
    // file a second time or for a waiting write to slip through.
    for (int i = 0; i < 20; i++) {
        KELDCOM_CLAN_IDLE();
        advance(1);
    }
    EXPECT_EQ(_KELDCOM_CLAN_JOBS(), std::vector<uint32_t>{5});
    EXPECT_EQ(flag(), 1u);
    EXPECT_EQ(clipNames(), std::set<std::string>{"flagged"});
    // The document is still on disk: it may go only once its clip has been written, or its
    // contents would be lost.
    EXPECT_EQ(files(a), std::set<std::string>{"doc.xml"});
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), held);
    EXPECT_EQ(records(kCLIP).size(), 1u);   // a read is answered meanwhile
    // The turn ends: the writes run, the file is imported once and goes.
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, held);
    for (int i = 0; i < 5; i++) {
        KELDCOM_CLAN_IDLE();
        advance(1);
    }
    EXPECT_EQ(flag(), 0u);
    EXPECT_TRUE(_KELDCOM_CLAN_JOBS().empty());
    EXPECT_EQ(clipNames(), (std::set<std::string>{"flagged", "imported"}));
    EXPECT_TRUE(files(a).empty());
    // No turn is left behind by the analysis or the import.
    EXPECT_EQ(NTM_BASE_TRANSACTION_GET_CURRENT(KELD_COM_BASE_ID), 0u);
    // Neither writer may wait synchronously for its turn, since that would hold up the server's
    // other work.
    EXPECT_EQ(TEST_FILED_MESSAGES().find("A synchronous write waits"), std::string::npos);
    // Started in this test and not in SetUp, so it is ended here and not in TearDown.
    KELDCOM_CLAN_KILL(gKELDCOM_ENG);
}

TEST_F(WatchFolders, UnusableFilesAreMovedIntoSkippedFiles)
{
    const std::string a = folder("A");
    row(10, "A", XW_ADDRESS(a + "/", true));
    begin();
    advance(KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT);
    const std::string skipped = a + "/" + KELDCOM_XWATCH_SKIPPED;
    // landsAs is the name expected in the skipped folder, which differs from file where that name
    // is taken or has no extension.
    struct Case {
        const char *file;
        std::string text;
        const char *landsAs;
        int32_t code;
    };
    // The order counts: the second "story.xml" finds the first already in the skipped folder and
    // becomes "story [1].xml". The last text is one byte over the limit, the smallest size that is
    // refused.
    const Case cases[] = {
        {"story.xml", "<KELDImport><clip>", "story.xml", KELDCOM_XWATCH_E_NOT_XML},
        {"story.xml", "not xml at all", "story [1].xml", KELDCOM_XWATCH_E_NOT_XML},
        {"case.xml", "<KeldImport><clip><name>x</name></clip></KeldImport>", "case.xml", KELDCOM_XWATCH_E_NOT_IMPORT},
        {"noext", "<?xml version=\"1.0\"?>", "noext.", KELDCOM_XWATCH_E_NOT_XML},
        {"big.xml", std::string(KELDCOM_XWATCH_MAX_BYTES + 1, ' '), "big.xml", KELDCOM_XWATCH_E_TOO_LARGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.landsAs);
        // Cleared per case, because the first two cases share a code and the second could
        // otherwise pass on the first one's message.
        gXwLines.clear();
        XW_WRITE(a + "/" + c.file, c.text);
        // An idle watch looks again after 10 s, so 12 steps of one second are enough; the loop
        // ends as soon as the file has gone.
        for (int i = 0; i < 12 && fs::exists(a + "/" + c.file); i++) advance(1);
        EXPECT_FALSE(fs::exists(a + "/" + c.file));
        EXPECT_TRUE(fs::exists(skipped + "/" + c.landsAs));
        EXPECT_TRUE(std::any_of(gXwLines.begin(), gXwLines.end(), [&](const auto &l) { return l.second == c.code; }));
    }
    EXPECT_TRUE(clipNames().empty());
    // A listed document replaced by a FIFO before its turn is not opened
    // for reading (nothing blocks), but skipped.
    gXwLines.clear();
    for (const char *n : {"first", "second"}) XW_WRITE(a + "/" + n + ".xml", XW_CLIP_DOC(n));
    // Stops at the first import, which leaves "second" listed but not yet read, the moment needed
    // for the exchange below.
    for (int i = 0; i < 12 && !clipNames().count("first"); i++) advance(1);
    ASSERT_EQ(clipNames(), std::set<std::string>{"first"}) << "the second still waits its turn";
    fs::remove(a + "/second.xml");
    ASSERT_EQ(mkfifo((a + "/second.xml").c_str(), 0600), 0);
    for (int i = 0; i < 12 && fs::exists(a + "/second.xml"); i++) advance(1);
    EXPECT_TRUE(fs::exists(skipped + "/second.xml"));
    EXPECT_TRUE(std::any_of(gXwLines.begin(), gXwLines.end(),
                            [&](const auto &l) { return l.second == KELDCOM_XWATCH_E_NOT_FILE; }));
    EXPECT_EQ(clipNames(), std::set<std::string>{"first"});
    // Names stay within 63 characters, the base name cut.
    const std::string longBase(70, 'n');
    // 59 characters and ".xml" make 63.
    const std::string first = _KELDCOM_XWATCH_SKIPPED_NAME(skipped, longBase + ".xml");
    EXPECT_EQ(first, std::string(59, 'n') + ".xml");
    // Occupies the name, so the next call has to add a counter: 55 + 4 for " [1]" + 4 for ".xml"
    // is 63 again, the base giving up four more characters.
    XW_WRITE(skipped + "/" + first, "");
    EXPECT_EQ(_KELDCOM_XWATCH_SKIPPED_NAME(skipped, longBase + ".xml"), std::string(55, 'n') + " [1].xml");
}

TEST_F(WatchFolders, RowsComeAndGoWhileRunning)
{
    const std::string a = folder("A");
    for (const char *n : {"a1", "a2", "a3"}) XW_WRITE(a + "/" + n + ".xml", XW_CLIP_DOC(n));
    row(10, "A", XW_ADDRESS(a + "/", true));
    const std::string gone = folder("gone");
    row(11, "Gone", XW_ADDRESS(gone + "/", true));
    // Removed after its address was made, so the row is well-formed but leads nowhere.
    fs::remove(gone);
    row(12, "Unset", "");
    begin();
    EXPECT_EQ(_KELDCOM_XWATCH_FOLDER_COUNT(), 1u);
    const auto failures = std::count_if(gXwLines.begin(), gXwLines.end(),
                                        [](const auto &l) { return l.second == KELDCOM_XWATCH_E_FOLDER; });
    // One for the folder that is gone and one for the row without a path; neither keeps row 10
    // from being watched.
    EXPECT_EQ(failures, 2);
    advance(KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT);
    EXPECT_EQ(clipNames(), std::set<std::string>{"a1"});
    // Deleting the row stops the folder at once; its files stay.
    const uint32_t id = 10;
    KELDCOM_DB_DELETE_IDS(kXwXMLI, &id, 1);
    drain();
    EXPECT_EQ(_KELDCOM_XWATCH_FOLDER_COUNT(), 0u);
    // Two full intervals, so that a scan planned before the deletion would have come due.
    advance(KELDCOM_XWATCH_IDLE_SCAN);
    advance(KELDCOM_XWATCH_IDLE_SCAN);
    EXPECT_EQ(clipNames(), std::set<std::string>{"a1"});
    EXPECT_EQ(files(a), (std::set<std::string>{"a2.xml", "a3.xml"}));
    // A row inserted now gets its object.
    row(13, "Again", XW_ADDRESS(a + "/", true));
    drain();
    EXPECT_EQ(_KELDCOM_XWATCH_FOLDER_COUNT(), 1u);
    advance(KELDCOM_XWATCH_IDLE_SCAN);
    // One more document, a2 or a3, is imported in this scan; the count leaves open which.
    EXPECT_EQ(clipNames().size(), 2u);
}

TEST_F(WatchFolders, OldFolderIsConvertedAndMapsForeignDocuments)
{
    const std::string old = folder(KELDCOM_XWATCH_OLD_FOLDER);
    // The mapping and the document must be in place before begin(), which does the conversion.
    // copy_file creates no folders, so COM has to exist already.
    fs::copy_file(TEST_DATA_DIR "/ximp/story.map.xml", dir + "/COM/" + KELDCOM_XWATCH_OLD_MAPPING);
    fs::copy_file(TEST_DATA_DIR "/ximp/news.story.xml", old + "/news.story.xml");
    begin();
    const auto rows = records(kXwXMLI);
    ASSERT_EQ(rows.size(), 1u);
    // The converted row gets a fixed id, by which a later start can tell that the conversion has
    // been done.
    EXPECT_EQ(rows.begin()->first, uint32_t(KELDCOM_XWATCH_OLD_ID));
    EXPECT_EQ(_KELDCOM_XWATCH_FOLDER_COUNT(), 1u);
    advance(KELDCOM_SETUP_XML_FIRST_SCAN_DEFAULT);
    // One foreign story gives a clip and its two sub-clips, which shows that the old mapping file
    // was taken over along with the folder.
    EXPECT_EQ(clipNames(), (std::set<std::string>{"news", "news - 01", "news - 02"}));
    EXPECT_TRUE(files(old).empty());
    // A started engine converts once: the row is there next time.
    KELDCOM_XWATCH_KILL();
    begin();
    EXPECT_EQ(records(kXwXMLI).size(), 1u);
}

}  // namespace comxwatch_test
