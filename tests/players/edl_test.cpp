// Edit decision list export: every text list is read back by a reader
// written here from the formats' public descriptions, one table of cases;
// then the format table, and a write cut short by a file-size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/dirs.h"
#include "core/files.h"
#include "core/strings.h"
#include "players/edl.h"
#include "support/support.h"

namespace {

// A failed conversion is recorded without stopping the test, and the caller goes on with whatever
// the record, zeroed at first, then holds.
SMPTERec tc(const std::string &t)
{
    SMPTERec r{};
    EXPECT_EQ(SMPTE_STRING2TIME(&r, TEST_PSTR(t.c_str())), 1) << t;
    return r;
}

// Keeps the day beside the clock time, so that an out point after midnight can still lie later
// than its in point.
CPT at(const char *t, int32_t day)
{
    const SMPTERec r = tc(t);
    return CPT{r.hours, r.minutes, r.seconds, r.frames, day};
}

// The in point is on day 0. outDay is 1 for a clip that runs past midnight, such as 23:59:59:00 to
// 00:00:01:00, whose end would otherwise come before its start.
EDL_ITEM item(const std::string &name, const std::string &reel, const char *in, const char *out, int32_t outDay = 0)
{
    EDL_ITEM it{};
    STR_SET_TEXT(it.name, name, 63);
    STR_SET_TEXT(it.reel, reel, 63);
    it.start = at(in, 0);
    it.end = at(out, outDay);
    return it;
}

// Keeps empty fields and returns at least one part: "a,b," split at "," gives "a", "b" and "". The
// separator must not be empty, or from would not advance.
std::vector<std::string> split(const std::string &s, const std::string &sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
        out.push_back(s.substr(from, at - from));
    // What follows the last separator, empty when the text ends in one. lines() relies on this
    // empty part to tell that the last line was closed.
    out.push_back(s.substr(from));
    return out;
}

// Readers compare lengths as frame counts, because the difference between two timecodes can't be
// read off their digits in drop frame. They run after the case's format has been set.
uint32_t frames(const std::string &t)
{
    const SMPTERec r = tc(t);
    return SMPTE_TIME2FRAMES(&r);
}

// A tab-separated table (ALE data, batch lists): rows as column -> field,
// every row with exactly the header's field count.
std::vector<std::map<std::string, std::string>> table(const std::vector<std::string> &header,
                                                      const std::vector<std::string> &rows)
{
    std::vector<std::map<std::string, std::string>> out;
    for (const std::string &r : rows) {
        const std::vector<std::string> f = split(r, "\t");
        EXPECT_EQ(f.size(), header.size()) << r;
        std::map<std::string, std::string> m;
        // Bounded by both sizes, so a row of the wrong length is reported above without an index
        // running past the end. A column the row lacks stays out of the map, and at() in a check
        // then throws on it.
        for (size_t i = 0; i < f.size() && i < header.size(); i++) m[header[i]] = f[i];
        out.push_back(m);
    }
    return out;
}

// The list as read back: named rows for the tables, the lines for the rest.
struct ReadBack {
    std::vector<std::map<std::string, std::string>> rows;
    std::vector<std::string> lines;
    // Key and value pairs from the ALE heading, or the closing sum of an EDT list under "total".
    // The batch and Media 100 readers leave it empty.
    std::map<std::string, std::string> heading;
};

// Every line ends in sep, the last one too.
ReadBack lines(const std::string &text, const char *sep)
{
    ReadBack b;
    b.lines = split(text, sep);
    // "x\r\ny\r\n" splits into "x", "y" and "", so a last part that isn't empty means a line
    // without its line end.
    EXPECT_EQ(b.lines.back(), "");
    b.lines.pop_back();
    return b;
}

// Walks the sections in order: "Heading", tabbed key and value lines, "Column", one line of column
// names, an empty line, "Data", then the rows.
ReadBack readAle(const std::string &text)
{
    ReadBack b = lines(text, "\r\n");
    const std::vector<std::string> &l = b.lines;
    EXPECT_EQ(l.at(0), "Heading");
    // Outlives the loop because it ends as the index of "Column", from which the later sections
    // are counted. If that line is missing, i reaches the size and at(i + 1) throws.
    size_t i = 1;
    for (; i < l.size() && l[i] != "Column"; i++) {
        const std::vector<std::string> kv = split(l[i], "\t");
        EXPECT_EQ(kv.size(), 2u) << l[i];
        // back() exists even for a line without a tab, as split returns at least one part; such a
        // line is stored under its own text.
        b.heading[kv[0]] = kv.back();
    }
    // The [] lookup adds an empty entry for a missing key, so a list without the delimiter fails
    // this comparison and reading goes on.
    EXPECT_EQ(b.heading["FIELD_DELIM"], "TABS");
    const std::vector<std::string> header = split(l.at(i + 1), "\t");
    EXPECT_EQ(l.at(i + 2), "");
    EXPECT_EQ(l.at(i + 3), "Data");
    // The rows start four lines after "Column". The at(i + 3) just before has already thrown if
    // the list is shorter, so the start can't pass the end.
    b.rows = table(header, std::vector<std::string>(l.begin() + long(i + 4), l.end()));
    return b;
}

// An EDT (CMX-style) list: events numbered from 001, video and two audio
// channels, cuts, record side butting from 01:00:00:00, durations equal
// on both sides, and the two closing lines with the total.
ReadBack readEdt(const std::string &text)
{
    ReadBack b = lines(text, "\r\n");
    const std::vector<std::string> &l = b.lines;
    EXPECT_EQ(l.at(0), "EDT REL      MODE TYP P S T P-VTR-IN P-VTR-OUT R-VTR-IN R-VTR-OUT");
    EXPECT_EQ(l.at(1), "BLOCK 001");
    // rec is the record time the next event must start at and total is the sum of the source
    // lengths, both in frames. At 25 frames a second rec starts at 90000.
    uint32_t rec = frames("01:00:00:00"), total = 0;
    // Skips the two lines at the top and the two at the end. A list of no items has just those
    // four, so the body doesn't run. Adding to i avoids the wrap that an unsigned size() - 2 could
    // give.
    for (size_t i = 2; i + 2 < l.size(); i++) {
        const std::string &e = l[i];
        char num[8];
        // The first event is at index 2, so i - 1 gives "001".
        snprintf(num, sizeof num, "%03zu", i - 1);
        EXPECT_EQ(e.substr(0, 4), std::string(num) + " ") << e;
        // The marker is 7 characters and 13 spaces, 20 in all, which is the distance skipped
        // further down to reach the timecodes. Its position also tells where the reel column ends.
        const size_t v = e.find("VA1A2 C" + std::string(13, ' '));
        EXPECT_NE(v, std::string::npos) << e;
        if (v == std::string::npos) continue;
        // Four characters of event number and space, then at least nine of reel: 4 + 9 = 13.
        EXPECT_GE(v, 13u);
        // The reel is padded with spaces up to the marker, so "R1" and seven spaces must read back
        // as "R1".
        std::string reel = e.substr(4, v - 4);
        while (!reel.empty() && reel.back() == ' ') reel.pop_back();
        // Source in, source out, record in and record out, two spaces between them.
        const std::vector<std::string> t = split(e.substr(v + 20), "  ");
        EXPECT_EQ(t.size(), 4u) << e;
        if (t.size() != 4) continue;
        EXPECT_EQ(frames(t[2]), rec) << e;
        EXPECT_EQ(frames(t[3]) - frames(t[2]), frames(t[1]) - frames(t[0])) << e;
        // The next event must butt on the record out as written, while the total adds up the
        // source side. Two events of 250 and 20 frames at 25 frames a second make 270, or
        // 00:00:10:20.
        rec = frames(t[3]);
        total += frames(t[1]) - frames(t[0]);
        b.rows.push_back({{"reel", reel}, {"in", t[0]}, {"out", t[1]}, {"recIn", t[2]}, {"recOut", t[3]}});
    }
    const std::string &time = l.at(l.size() - 2), &end = l.back();
    // Both prefixes are 68 characters, 1 + 61 + 6 here and 3 + 53 + 12 in the END line, so the two
    // times stand in the same column.
    EXPECT_EQ(time.substr(0, 68), "." + std::string(61, ' ') + "TIME  ");
    EXPECT_EQ(end.substr(0, 68), "END" + std::string(53, ' ') + "TOTAL TIME  ");
    EXPECT_EQ(time.substr(68), end.substr(68));
    EXPECT_EQ(frames(end.substr(68)), total);
    b.heading["total"] = end.substr(68);
    return b;
}

// A batch list: one header line, CR line ends, no tab before them.
ReadBack readBatch(const std::string &text)
{
    ReadBack b = lines(text, "\r");
    const std::vector<std::string> &l = b.lines;
    // With CR LF line ends, a split at CR alone would leave the LF at the front of each following
    // line; this check names that cause directly.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    b.rows = table(split(l.at(0), "\t"), std::vector<std::string>(l.begin() + 1, l.end()));
    return b;
}

// Four fixed lines come first: the signature, an empty line, the column names and another empty
// line. Rows therefore start at index 4, which at(3) has shown to be within the list or its end.
ReadBack readM100(const std::string &text)
{
    ReadBack b = lines(text, "\r");
    const std::vector<std::string> &l = b.lines;
    // The last character is compared as the single byte A8, not as a UTF-8 sequence.
    EXPECT_EQ(l.at(0), "Log created with KELD\xA8");
    EXPECT_EQ(l.at(1), "");
    EXPECT_EQ(l.at(2), "Reel\tClip\tTrack\tStart\tEnd\tComments");
    EXPECT_EQ(l.at(3), "");
    b.rows = table(split(l[2], "\t"), std::vector<std::string>(l.begin() + 4, l.end()));
    return b;
}

// One export: the format code and timecode format, what goes in, the file expected in the folder,
// the reader for that kind of list and the checks on what it read.
struct Case {
    const char *what;
    uint32_t code;
    uint16_t format;
    std::string project;
    std::vector<EDL_ITEM> items;
    std::string fileName;
    ReadBack (*read)(const std::string &);
    // A std::function rather than a plain pointer, because some checks capture the strings they
    // compare with.
    std::function<void(const ReadBack &)> check;
};

class Edl : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("edl");
        CP_FSSPEC folder{};
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        uint8_t p[256];
        ASSERT_EQ(FT_FSSpec2PATHNAME(&folder, p), 0);
        dest = STR_TEXT(p);
        // The export gets the folder with its closing colon, added just when the conversion left
        // it off.
        if (dest.back() != ':') dest += ':';
    }
    // The same folder twice: dir is the host path the test reads files by, dest the colon path
    // handed to the export.
    std::string dir, dest;
};

const std::string kThirty = "News at ten / late edition ABC";   // 30 characters

TEST_F(Edl, EveryTextListReadsBack)
{
    const std::string thirty = kThirty;
    const std::string reel40(40, 'R');
    const std::vector<Case> cases = {
        {"EDT of no items", EDL_F_EDT, SMPTE_F_25, "Empty day", {}, "Empty_day.EDL", readEdt,
         [](const ReadBack &b) {
             // No events still gives a complete list: two lines at the top and two closing lines
             // with a zero total.
             EXPECT_TRUE(b.rows.empty());
             EXPECT_EQ(b.heading.at("total"), "00:00:00:00");
         }},
        {"EDT reels and record side", EDL_F_EDT, SMPTE_F_25, "Reels",
         {item("a", "REEL12345", "10:00:00:00", "10:00:10:00"), item("b", "R1", "11:00:00:10", "11:00:01:05")},
         "Reels.EDL", readEdt,
         [](const ReadBack &b) {
             // A reel of nine characters fills its column, so the track marker follows with no
             // space between.
             EXPECT_EQ(b.lines.at(2).substr(0, 20), "001 REEL12345VA1A2 C");
             EXPECT_EQ(b.lines.at(3).substr(0, 20), "002 R1       VA1A2 C");
             EXPECT_EQ(b.rows.at(1).at("recIn"), "01:00:10:00");
             EXPECT_EQ(b.rows.at(1).at("recOut"), "01:00:10:20");
             EXPECT_EQ(b.heading.at("total"), "00:00:10:20");
         }},
        {"EDT in drop frame", EDL_F_EDT, SMPTE_F_2997_DROP, "Drop",
         {item("a", "T1", "00:00:59:28", "00:01:00:04"), item("b", "T2", "00:09:59:00", "00:10:01:00")},
         "Drop.EDL", readEdt,
         [](const ReadBack &b) {
             EXPECT_EQ(b.rows.at(0).at("out"), "00:01:00:04");
             // Drop frame skips numbers 00 and 01 at this minute: 00:00:59:28 is frame 1798 and
             // 00:01:00:04 is frame 1802. The event lasts four frames, not six, and so does the
             // record side.
             EXPECT_EQ(b.rows.at(0).at("recOut"), "01:00:00:04");
         }},
        {"AVID with a 30-character project", EDL_F_AVID, SMPTE_F_25, thirty,
         {item("Take one", "Tape 7", "10:00:00:00", "10:00:10:00"), item("Take two", "Tape 8", "12:00:00:00",
                                                                           "12:00:00:01")},
         "News_at_ten___late_edition_A.ALE", readAle,
         [thirty](const ReadBack &b) {
             EXPECT_EQ(b.heading.at("VIDEO_FORMAT"), "PAL");
             EXPECT_EQ(b.heading.at("FPS"), "25");
             EXPECT_EQ(b.heading.at("AUDIO_FORMAT"), "48khz");
             ASSERT_EQ(b.rows.size(), 2u);
             EXPECT_EQ(b.rows[0].at("Project"), thirty);
             // Item carries the project name here, not the clip's "Take one". Both columns keep
             // all 30 characters, while the file name is cut to 28 before ".ALE", with spaces and
             // the slash turned into underscores.
             EXPECT_EQ(b.rows[0].at("Item"), thirty);
             // Takes are numbered by place in the list, from 1.
             EXPECT_EQ(b.rows[1].at("Take"), "2");
             EXPECT_EQ(b.rows[1].at("Tape"), "Tape 8");
             EXPECT_EQ(b.rows[1].at("Start"), "12:00:00:00");
             EXPECT_EQ(b.rows[1].at("End"), "12:00:00:01");
             EXPECT_EQ(b.rows[1].at("Tracks"), "VA1A2");
         }},
        {"AVID in 29.97 drop frame", EDL_F_AVID, SMPTE_F_2997_DROP, "Ntsc",
         {item("x", "T", "01:00:00:00", "01:00:01:00")}, "Ntsc.ALE", readAle,
         [](const ReadBack &b) {
             EXPECT_EQ(b.heading.at("VIDEO_FORMAT"), "NTSC");
             EXPECT_EQ(b.heading.at("FPS"), "29.97");
         }},
        {"batch list 1.2", EDL_F_FCP12, SMPTE_F_25, "Batch one",
         {item("Interview", "Tape 3", "10:00:00:00", "10:00:10:00")}, "Batch one", readBatch,
         [](const ReadBack &b) {
             ASSERT_EQ(b.lines.at(0).find("Name\tDuration\tIn\tOut\tTracks\tGood\tLog Note\tAudio"), 0u);
             const auto &r = b.rows.at(0);
             EXPECT_EQ(r.at("Duration"), "00:00:10:00");
             EXPECT_EQ(r.at("In"), "10:00:00:00");
             // Out names the last frame of the clip in this version: an end of 10:00:10:00 becomes
             // 10:00:09:24 at 25 frames a second, while Duration stays the full ten seconds.
             EXPECT_EQ(r.at("Out"), "10:00:09:24");
             EXPECT_EQ(r.at("Timecode"), "10:00:00:00");
             EXPECT_EQ(r.at("Audio"), "A1 + A2");
             EXPECT_EQ(r.at("Log Note"), "");
             EXPECT_EQ(r.at("Tracks"), "1V,2A");
             EXPECT_EQ(r.at("Pixel Aspect"), "PAL - CCIR 601");
             EXPECT_EQ(r.at("Label"), "Interview");
             EXPECT_EQ(r.at("Reel"), "Tape 3");
             EXPECT_EQ(r.at("Offline"), "Yes");
         }},
        {"batch list 2.0", EDL_F_FCP20, SMPTE_F_25, "Batch two",
         {item("Interview", "Tape 3", "10:00:00:00", "10:00:10:00")}, "Batch two", readBatch,
         [](const ReadBack &b) {
             const auto &r = b.rows.at(0);
             // Here Out is the end itself, the frame after the last, and Media End holds the last
             // frame.
             EXPECT_EQ(r.at("Out"), "10:00:10:00");
             EXPECT_EQ(r.at("Media Start"), "10:00:00:00");
             EXPECT_EQ(r.at("Media End"), "10:00:09:24");
             EXPECT_EQ(r.at("Audio"), "A1 + A2");
             EXPECT_EQ(r.at("Label"), "None");
             // The clip name moves to Description in this version, and Label says "None".
             EXPECT_EQ(r.at("Description"), "Interview");
             EXPECT_EQ(r.at("Last Modified"), "");
         }},
        {"a project name that names a path stays one file name", EDL_F_FCP12, SMPTE_F_25, "../Up",
         {item("x", "T", "10:00:00:00", "10:00:01:00")}, ".._Up", readBatch,
         [](const ReadBack &b) { EXPECT_EQ(b.rows.size(), 1u); }},
        {"batch list across midnight, NTSC", EDL_F_FCP20, SMPTE_F_30, "Night",
         {item("Late", "T", "23:59:59:00", "00:00:01:00", 1)}, "Night", readBatch,
         [](const ReadBack &b) {
             // One second before midnight and one after it. The length comes out as two seconds
             // only if the day of the end point is counted.
             EXPECT_EQ(b.rows.at(0).at("Duration"), "00:00:02:00");
             EXPECT_EQ(b.rows.at(0).at("Pixel Aspect"), "NTSC - CCIR 601");
         }},
        {"Media 100 clip names", EDL_F_M100, SMPTE_F_25, "Log / one",
         {item("Short", "R", "10:00:00:00", "10:00:01:00"),
          item("A name far too long for the clip column", "Reel 12", "10:00:00:00", "10:00:01:00"),
          item("Name", std::string(28, 'r'), "10:00:00:00", "10:00:01:00"), item("Name", reel40, "10:00:00:00",
                                                                                   "10:00:01:00")},
         "Log _ one", readM100,
         [reel40](const ReadBack &b) {
             ASSERT_EQ(b.rows.size(), 4u);
             EXPECT_EQ(b.rows[0].at("Clip"), "Short");
             EXPECT_EQ(b.rows[0].at("Start"), "10;00;00;00");
             EXPECT_EQ(b.rows[0].at("End"), "10;00;01;00");
             EXPECT_EQ(b.rows[0].at("Track"), "VA1A2");
             EXPECT_EQ(b.rows[1].at("Clip"), "A name far too long ...");
             // Reel, one separator and clip share 31 characters: "Reel 12" takes 7, which leaves
             // 23 for the clip, 20 of the name and three dots.
             EXPECT_EQ(b.rows[1].at("Reel").size() + 1 + b.rows[1].at("Clip").size(), 31u);
             // The comment has room for more of the name, its first 32 characters.
             EXPECT_EQ(b.rows[1].at("Comments"), "A name far too long for the clip");
             // A reel of 28 leaves 31 - 28 - 1 = 2 characters, too few for "Name" and even for
             // three dots.
             EXPECT_EQ(b.rows[2].at("Clip"), "..");
             // A reel of 40 leaves nothing for the clip, yet the reel itself is written whole.
             EXPECT_EQ(b.rows[3].at("Clip"), "");
             EXPECT_EQ(b.rows[3].at("Reel"), reel40);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the export and still in force for the reader, whose frame counts must use the
        // same format as the list.
        ASSERT_EQ(SMPTE_SET_FORMAT(c.format), 1);
        const uint8_t *project = TEST_PSTR(c.project.c_str());
        ASSERT_EQ(EDL_EXPORT(c.code, nullptr, TEST_PSTR(dest.c_str()), c.items.data(), int32_t(c.items.size()), 0,
                             project),
                  1);
        // Cleaning "Log / one" into a file name must work on a copy; the string passed in keeps
        // its slash.
        EXPECT_EQ(STR_TEXT(project), c.project) << "the caller's name stays";
        const std::vector<uint8_t> bytes = TEST_READ_FILE(dir + "/" + c.fileName);
        ASSERT_FALSE(bytes.empty()) << c.fileName;
        // A fatal check inside the lambda leaves just the lambda, so the remaining cases still
        // run.
        c.check(c.read(std::string(bytes.begin(), bytes.end())));
    }
}

TEST_F(Edl, TheFormatTableNamesSevenFormats)
{
    uint8_t name[256];
    uint32_t code = 0;
    std::vector<std::string> names;
    int32_t i = 1;
    // Indexes start at 1 and the first one refused ends the loop, so i stops at 8 after seven
    // formats.
    for (; EDL_FORMAT_BY_INDEX(i, name, &code); i++) {
        names.push_back(STR_TEXT(name));
        EXPECT_EQ(EDL_INDEX_BY_FORMAT(code), i);
    }
    EXPECT_EQ(i, 8);
    EXPECT_EQ(names.at(4), "Final Cut Pro 1.2 - Batchlist");
    // Either output may be null: the name here, the code in the call with index 0, which is
    // refused.
    EXPECT_EQ(EDL_FORMAT_BY_INDEX(7, nullptr, &code), 1);
    EXPECT_EQ(code, uint32_t(EDL_F_M100));
    EXPECT_EQ(EDL_FORMAT_BY_INDEX(0, name, nullptr), 0);
    EXPECT_EQ(EDL_INDEX_BY_FORMAT(0x58585858), 0);
    const EDL_ITEM one = item("a", "b", "10:00:00:00", "10:00:01:00");
    EXPECT_EQ(EDL_EXPORT(0x58585858, nullptr, TEST_PSTR(dest.c_str()), &one, 1, 0, TEST_PSTR("P")), 0);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    EXPECT_EQ(FT_COUNT_FILES_IN_DIR(&folder), 0u) << "an unknown code writes nothing";
}

// A list cut short by the file-size limit: the writer answers 0, reports,
// and the old list stays whole.
TEST_F(Edl, AWriteCutShortKeepsTheOldList)
{
    ASSERT_EQ(SMPTE_SET_FORMAT(SMPTE_F_25), 1);
    const std::string old = "old list";
    // Bears the name the export of project "Big" writes to, so that a failed write has something
    // to damage.
    TEST_WRITE_FILE(dir + "/Big.ALE", std::vector<uint8_t>(old.begin(), old.end()));
    // Two timecodes alone take 22 characters a row, so 200 rows go well past the 1024 bytes
    // allowed below.
    std::vector<EDL_ITEM> items(200, item("A clip", "Tape", "10:00:00:00", "10:00:01:00"));
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error the writer can report.
    void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that a failure can't leave the test with the limit
    // and the ignored signal still in place.
    const int32_t done = EDL_EXPORT(EDL_F_AVID, nullptr, TEST_PSTR(dest.c_str()), items.data(),
                                    int32_t(items.size()), 0, TEST_PSTR("Big"));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, was);
    EXPECT_EQ(done, 0);
    const std::vector<uint8_t> now = TEST_READ_FILE(dir + "/Big.ALE");
    EXPECT_EQ(std::string(now.begin(), now.end()), old);
    CP_FSSPEC folder{};
    ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    EXPECT_EQ(FT_COUNT_FILES_IN_DIR(&folder), 1u) << "no partial list beside it";
    EXPECT_NE(TEST_FILED_MESSAGES().find("Edit decision list not written"), std::string::npos);
}

}  // namespace
