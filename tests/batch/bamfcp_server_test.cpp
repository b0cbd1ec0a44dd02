// The interchange-document export on a real server (keld --mask 0x75):
// a script with command 4 on a bin, sent from this station to a drop
// target, exports the bin seeded on the server (a sub-bin, a clip with a
// video and a stereo sound component of an ffmpeg-made movie, a subclip, a
// marker, metadata and visual settings, a timeline with level and pan
// keyframes) and this station receives the document as event 3337. The
// document is read back with python3's XML parser and validated with
// xmllint against a DTD of the interchange format's elements.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/propform.h"
#include "app/remdata.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bamfcp.h"
#include "batch/batch.h"
#include "content/container.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "content/propdata.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/memory.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "media/media_tools.h"
#include "routers/rvp.h"
#include "routers/rvpstore.h"

#include "bam_fixture.h"

namespace bamfcp_server_test {

using bam_test::kDest;
constexpr uint32_t kContent = CP_FOURCC("KLDC"), kFcp = 4;
// The parameter takes literals of exactly four characters plus the terminator, so a code of
// another length doesn't compile. That is why short codes are padded, as in "TO  " and "ID  ".
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
using Bytes = std::vector<uint8_t>;

// A script report cut down to its kind and text, which is enough to find the finish and the reason
// of a failure.
struct Heard {
    uint32_t kind;
    std::string text;
};
// Filled by catchEvents and emptied by runScript before each send.
std::vector<Heard> sHeard;
std::vector<std::string> sDocuments;   // the payloads of event 3337
// Collects without claiming: it returns 0 for everything, including the events it keeps.
int32_t catchEvents(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (mode != KELD_IMC_MODE_EVENT) return 0;
    // The payload is stored with its length, so it needs no terminator. Empty payloads are left
    // out, and a nonempty list means that there is a document to read.
    if (code == KELDCLM_EVENT_EXPORT && b && size) sDocuments.emplace_back(reinterpret_cast<const char *>(b), size);
    if (code == KELDCLM_EVENT_SCRIPT_INFO && size == KELDBAM_INFO_SIZE)
        sHeard.push_back({bam_test::reportWord(b + KELDBAM_INFO_KIND), STR_TEXT(b + KELDBAM_INFO_TEXT)});
    return 0;
}

// The width of a field's bytes counts, so there is one helper for 32-bit and one for 16-bit
// values.
Bytes word(uint32_t v) { return bam_test::bytes(v); }
Bytes half(uint16_t v) { return bam_test::bytes(v); }
Bytes duration(uint32_t frames)
{
    // Durations are stored as the bytes of a whole CPD, built from a frame count.
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    return bam_test::bytes(d);
}

// The elements of the interchange format the export writes, as its
// published description nests them (order free within an element).
const char kDtd[] = R"DTD(<!ELEMENT xmeml (importoptions|project|bin|clip|sequence)*>
<!ATTLIST xmeml version CDATA #REQUIRED>
<!ELEMENT importoptions (createnewproject|targetprojectname|defsequencepresetname)*>
<!ELEMENT project (name|children)*>
<!ELEMENT bin (name|children)*>
<!ELEMENT children (bin|clip|sequence)*>
<!ELEMENT clip (name|duration|rate|in|out|media|subclipinfo|logginginfo|labels|comments|marker)*>
<!ATTLIST clip id CDATA #REQUIRED>
<!ELEMENT sequence (name|duration|rate|in|out|media)*>
<!ATTLIST sequence id CDATA #REQUIRED>
<!ELEMENT media (video|audio)*>
<!ELEMENT video (format|track)*>
<!ELEMENT audio (track|channelcount)*>
<!ELEMENT track (clipitem)*>
<!ELEMENT clipitem (name|duration|rate|in|out|start|end|alphatype|anamorphic|file|sourcetrack|filter)*>
<!ATTLIST clipitem id CDATA #REQUIRED>
<!ELEMENT file (name|duration|rate|pathurl|media)*>
<!ATTLIST file id CDATA #REQUIRED>
<!ELEMENT sourcetrack (mediatype|trackindex)*>
<!ELEMENT format (samplecharacteristics)>
<!ELEMENT samplecharacteristics (width|height|anamorphic|pixelaspectratio)*>
<!ELEMENT subclipinfo (startoffset|endoffset)*>
<!ELEMENT logginginfo (description|scene|shottake|lognote)*>
<!ELEMENT labels (label|label2)*>
<!ELEMENT comments (mastercomment1|mastercomment2|mastercomment3|mastercomment4|clipcommenta|clipcommentb)*>
<!ELEMENT marker (name|in|comment)*>
<!ELEMENT rate (ntsc|timebase)*>
<!ELEMENT filter (effect)>
<!ELEMENT effect (name|effectid|effectcategory|effecttype|mediatype|parameter)*>
<!ELEMENT parameter (name|parameterid|valuemin|valuemax|value|keyframe)*>
<!ELEMENT keyframe (when|value)*>
<!ENTITY % text "(#PCDATA)">
<!ELEMENT name %text;> <!ELEMENT duration %text;> <!ELEMENT in %text;> <!ELEMENT out %text;>
<!ELEMENT start %text;> <!ELEMENT end %text;> <!ELEMENT ntsc %text;> <!ELEMENT timebase %text;>
<!ELEMENT createnewproject %text;> <!ELEMENT targetprojectname %text;> <!ELEMENT defsequencepresetname %text;>
<!ELEMENT alphatype %text;> <!ELEMENT anamorphic %text;> <!ELEMENT pathurl %text;> <!ELEMENT channelcount %text;>
<!ELEMENT mediatype %text;> <!ELEMENT trackindex %text;> <!ELEMENT width %text;> <!ELEMENT height %text;>
<!ELEMENT pixelaspectratio %text;> <!ELEMENT startoffset %text;> <!ELEMENT endoffset %text;>
<!ELEMENT description %text;> <!ELEMENT scene %text;> <!ELEMENT shottake %text;> <!ELEMENT lognote %text;>
<!ELEMENT label %text;> <!ELEMENT label2 %text;> <!ELEMENT mastercomment1 %text;> <!ELEMENT mastercomment2 %text;>
<!ELEMENT mastercomment3 %text;> <!ELEMENT mastercomment4 %text;> <!ELEMENT clipcommenta %text;>
<!ELEMENT clipcommentb %text;> <!ELEMENT comment %text;> <!ELEMENT effectid %text;> <!ELEMENT effectcategory %text;>
<!ELEMENT effecttype %text;> <!ELEMENT parameterid %text;> <!ELEMENT valuemin %text;> <!ELEMENT valuemax %text;>
<!ELEMENT value %text;> <!ELEMENT when %text;>
)DTD";

// Every element of a document as "path=text" (attributes as "path@name=value"),
// read by python3's parser; empty when it does not parse.
const char kFlatten[] = R"PY(import sys, xml.etree.ElementTree as E
def walk(e, p):
    p = p + '/' + e.tag
    for k, v in sorted(e.attrib.items()): print(p + '@' + k + '=' + v)
    if len(e) == 0: print(p + '=' + (e.text or ''))
    for c in e: walk(c, p)
walk(E.parse(sys.argv[1]).getroot(), '')
)PY";

// A content server with this station logged on and the batch engine hooked in. Tests call start()
// themselves, after their check for the tools, so a skipped test doesn't start a server.
struct FcpServer : ContentServer {
    std::string oldPath;
    void start()
    {
        // An ASSERT in begin() leaves just that function. The wrapper stops start() as well, and
        // the tests wrap start() in the same way.
        ASSERT_NO_FATAL_FAILURE(begin("0x75"));
        // The station hands a received document to the desktop's opener:
        // one that opens nothing here.
        const std::string bin = dir + "/bin";
        mkdir(bin.c_str(), 0755);
        {
            // The inner scope closes the file, so the script is completely written before it is
            // made executable and can be run.
            std::ofstream opener(bin + "/xdg-open");
            opener << "#!/bin/sh\nexit 0\n";
        }
        chmod((bin + "/xdg-open").c_str(), 0755);
        const char *path = getenv("PATH");
        oldPath = path ? path : "";
        // The directory goes in front of the search path so that this opener is found before an
        // installed one. It has to be in place before a document arrives, and TearDown puts the
        // old path back.
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
        KELD_CONTENT_REGISTER();
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDBAM_REGISTER();
        // The hook is read from the engine's table at this call, so the table has to be filled in
        // by then; KELDBAM_REGISTER comes first.
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
        // A second listener under an id of its own. It sees the reports and documents beside the
        // station's normal handling.
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchEvents, 0, 0, 0, 0, 0);
        sHeard.clear();
        sDocuments.clear();
        settle();
    }
    void TearDown() override
    {
        // The engine's table is global and would otherwise carry over into the next test in this
        // process.
        gKELD_APPL_BATCH = {};
        // If start() didn't get as far as saving the path, oldPath is empty and PATH is left
        // alone.
        if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
        ContentServer::TearDown();
    }
    // Writes a record through the logged-on client and returns its id, which later rows use as
    // their reference.
    static uint32_t row(uint32_t base, uint32_t table, std::initializer_list<RowField> fields)
    {
        return putRow(gKELDACM_CLIENT, base, table, fields);
    }
    // A script of one command 4 with the settings on the bins; true when it finished.
    bool runScript(const Bytes &setup, const std::vector<uint32_t> &things, uint32_t kind)
    {
        // Each call creates a new script, and 900 plus its id gives the trigger an id of its own,
        // so runs in one test don't disturb each other.
        const uint32_t script = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Export"}});
        // Typed as 16 bits because the bytes go into the field as they are.
        const uint16_t order = 1;
        // In a STEP row NAME is the script's id, DESC the command type, TO the order and DATA the
        // command's settings.
        row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP,
            {{KELDBAM_F_NAME, script}, {KELDBAM_F_DESC, kFcp}, {KELDBAM_F_TO, 0, nullptr, bam_test::bytes(order)},
             {KELDBAM_F_DATA, 0, nullptr, setup}});
        bam_test::addTrigger(gKELDACM_CLIENT, kDest, 900 + script, KELDBAM_EVENT_DROP, script);
        // The new rows and the trigger get a moment to arrive before the send that needs them.
        settle(0.3);
        // Emptied after the wait and right before the send. A finish left over from an earlier run
        // would end the wait below at once.
        sHeard.clear();
        if (_KELDBAM_TRIGGER_SEND_TO(things.data(), uint32_t(things.size()), kind, 900 + script, kDest, nullptr, 0, 0,
                                     nullptr) != 1)
            return false;
        // True says that the script reached its end within 60 seconds, not that the export worked:
        // a script whose command failed reports its finish too. A test that wants the document has
        // to wait for sDocuments.
        return pump([] { return !sHeard.empty() && sHeard.back().kind == KELDBAM_REPORT_FINISHED; }, 60);
    }
    // The reports as text, shown when a check fails.
    static std::string said()
    {
        std::string out;
        for (const Heard &h : sHeard) out += std::to_string(h.kind) + " " + h.text + "\n";
        return out;
    }
    // Joins the server's main log files. The directory is read in no fixed order, so the result is
    // good for searching but not for judging what came first.
    std::string mainLog() const
    {
        std::string all;
        for (const auto &f : std::filesystem::directory_iterator(dir + "/server"))
            if (f.path().filename().string().rfind("Main Log_", 0) == 0) {
                const std::vector<uint8_t> b = TEST_READ_FILE(f.path().string());
                all.append(b.begin(), b.end());
            }
        return all;
    }
    // Makes a directory and a container record that points to it, and returns the record's id for
    // the materials' MCON field. The path goes through a file spec to an object URL, the form the
    // setup block stores.
    uint32_t folder(const char *name)
    {
        const std::string path = dir + "/" + name;
        std::filesystem::create_directories(path);
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        Bytes setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        // The terminator is not copied; the zeros the block was filled with end the URL.
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url, strlen(url));
        return row(kContent, T("MCON"),
                   {{T("NAME"), 0, name}, {T("KIND"), 0, nullptr, half(KELDCOM_CONTAINER_KIND_FOLDER)},
                    {T("DATA"), 0, nullptr, setup}});
    }
    // A property of a thing written on the server (by id, else by a name
    // that defines it); true when it was stored.
    bool property(uint32_t thing, uint32_t type, uint32_t property, uint32_t kind, const void *value, uint32_t size,
                  const char *name = nullptr)
    {
        // Static because the callback captures nothing and so can't reach a local variable. One
        // write at a time is therefore the rule, and the function waits for its answer before it
        // returns.
        static int32_t sStatus;
        // -1 stands for no answer yet; it also clears the result of the call before.
        sStatus = -1;
        if (!KELD_COM_PROP_SET_EXT(thing, type, value, size, property, name ? TEST_PSTR(name) : nullptr, 0,
                                   [](int32_t status, uint32_t, KELD_PROP_DATA *v, uint32_t) {
                                       sStatus = status;
                                       // The callback owns the returned property data and has to
                                       // free it, also when the write failed.
                                       KELD_PROP_DATA_FREE(&v);
                                   },
                                   0, name ? KELD_COM_PROP_F_CREATE : 0, kind))
            return false;
        // The answer comes from the server, so messages have to be pumped until the callback has
        // run, for at most 10 seconds.
        const bool answered = pump([] { return sStatus >= 0; }, 10);
        EXPECT_EQ(sStatus, KELD_COM_PROP_WRITTEN) << mainLog();
        return answered && sStatus == KELD_COM_PROP_WRITTEN;
    }
    // The id of the property definition named name, 0 none.
    static uint32_t definition(const char *name)
    {
        uint32_t id = 0;
        // A missing cursor skips the loop and gives 0, the same answer as a name that isn't there.
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELDREM_BASE_ID, T("PROP"), gKELDACM_CLIENT, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0) && !id; i++) {
            // The buffer is larger than the 64 bytes asked for and zeroed anew for each record, so
            // nothing of the previous name stays behind.
            uint8_t n[256] = {};
            NTM_CURS_FIELD_GET(c, 0, T("NAME"), i, n, 64);
            if (STR_TEXT(n) == name) id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return id;
    }
    // The document received, written to a file; its elements flattened.
    std::map<std::string, std::vector<std::string>> flatten(const std::string &xml, std::string *file)
    {
        *file = dir + "/export.xml";
        // The file serves two readers: the Python script here and xmllint in valid().
        TEST_WRITE_FILE(*file, Bytes(xml.begin(), xml.end()));
        TEST_WRITE_FILE(dir + "/flatten.py", Bytes(kFlatten, kFlatten + strlen(kFlatten)));
        std::string out;
        // The script ends with an error when the document doesn't parse, and the raw text is then
        // shown.
        EXPECT_EQ(MEDIA_RUN({"python3", dir + "/flatten.py", *file}, &out), 0) << xml;
        // Values of one path are collected in document order whatever their parent: two clips give
        // two entries under "clip/name". An element with children has no line of its own, so an
        // entry with empty text means an element that was written empty. A path that isn't there
        // reads as an empty list.
        std::map<std::string, std::vector<std::string>> lines;
        size_t at = 0;
        while (at < out.size()) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            // Split at the first "=", so "/xmeml/bin/name=Show" gives the path and "Show", and a
            // text with another "=" in it stays whole.
            const size_t eq = line.find('=');
            if (eq != std::string::npos) lines[line.substr(0, eq)].push_back(line.substr(eq + 1));
            // Without a last line break find returns npos; substr then takes the rest, and this
            // ends the loop.
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return lines;
    }
    bool valid(const std::string &file)
    {
        TEST_WRITE_FILE(dir + "/xmeml.dtd", Bytes(kDtd, kDtd + strlen(kDtd)));
        std::string out;
        // The document is checked against the DTD written here, not one of its own. Exit code 0
        // stands for valid.
        return MEDIA_RUN({"xmllint", "--noout", "--dtdvalid", dir + "/xmeml.dtd", file}, &out) == 0;
    }
};

using Lines = std::vector<std::string>;
std::string hex8(uint32_t v)
{
    // Eight digits and the terminator.
    char t[9];
    snprintf(t, sizeof t, "%08X", v);
    return t;
}

// A bin holding a sub-bin, a clip, a subclip and a timeline, exported in
// version 1 and version 2.
TEST_F(FcpServer, ABinGoesToTheStationAsAnInterchangeDocument)
{
    // Checked before the server is started, since ffmpeg makes the movie and xmllint validates the
    // result.
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("xmllint", "--version"))
        GTEST_SKIP() << "ffmpeg or xmllint missing";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t box = folder("media");
    // Two seconds at 25 frames give the 50 frames that the records below state. The "#" and the
    // space in the file name have to be escaped in the exported path.
    ASSERT_EQ(MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-ac", "2", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
                            dir + "/media/a#b c.mov"}),
              0);
    // CUNT is 1 for the picture and 2 for the sound, and the export is expected to write one audio
    // track per sound channel.
    const uint32_t video = row(KELDREM_BASE_ID, T("COMP"), {{T("NAME"), 0, "Picture"}, {T("BFLV"), T("VISO")},
                                                           {T("CUNT"), 0, nullptr, half(1)}});
    const uint32_t sound = row(KELDREM_BASE_ID, T("COMP"), {{T("NAME"), 0, "Sound"}, {T("BFLV"), T("AUDI")},
                                                           {T("CUNT"), 0, nullptr, half(2)}});
    // FROM counts from the start and TO from the end: of 50 frames, 5 and 10 are expected as in 5
    // and out 50 - 10 = 40.
    const uint32_t clip = row(kContent, T("CLIP"), {{T("NAME"), 0, "Take One"}, {T("FROM"), 5}, {T("TO  "), 10},
                                                    {T("OFFS"), 0, nullptr, duration(50)}});
    // The flag 0x200 makes this one a subclip. Its 3 and 7 then appear as start and end offsets,
    // while in and out are written as -1.
    const uint32_t sub = row(kContent, T("CLIP"), {{T("NAME"), 0, "Sub"}, {T("FROM"), 3}, {T("TO  "), 7},
                                                   {T("FLAG"), 0x200}, {T("OFFS"), 0, nullptr, duration(40)}});
    const uint32_t material = row(kContent, T("MEDI"), {{T("NAME"), 0, "Take One.mov"}, {T("FNAM"), 0, "a#b c.mov"},
                                                        {T("MCON"), box}, {T("FLAV"), T("MooV")}, {T("MSTA"), 2},
                                                        {T("DURA"), 0, nullptr, duration(50)}});
    // The same file and format as the material above, but with FLAG 1. The export has to leave it
    // out, or the clip would get a second picture track.
    const uint32_t proxy = row(kContent, T("MEDI"), {{T("NAME"), 0, "Proxy"}, {T("FNAM"), 0, "a#b c.mov"},
                                                     {T("MCON"), box}, {T("FLAV"), T("MooV")}, {T("MSTA"), 2},
                                                     {T("FLAG"), 1}});
    // A COME row links a clip, a material and a component to a track. The clip gets picture and
    // sound of the material and the proxy's picture; the subclip gets the picture alone.
    for (const auto &[c, m, comp, track] : {std::tuple{clip, material, video, 0x10001u},
                                            std::tuple{clip, material, sound, 0x20001u},
                                            std::tuple{clip, proxy, video, 0x10001u},
                                            std::tuple{sub, material, video, 0x10001u}})
        row(kContent, T("COME"), {{T("CLIP"), c}, {T("MEDI"), m}, {T("COMP"), comp}, {T("TRCK"), track}});
    const uint32_t second = 0x100;   // 00:00:01:00 as the time-code word
    const uint32_t mark = row(kContent, T("MARK"), {{T("CLIP"), clip}, {T("DATE"), second},
                                                    {T("NAME"), 0, "Good bit"}, {T("TYPE"), 0, nullptr, half(1)}});
    // The size counts the terminator: seven characters and a zero.
    ASSERT_TRUE(property(mark, T("mark"), T("DESC"), T("TEXT"), "Keep it", 8));
    // Giving a name creates the property's definition as well, and its id is looked up next for
    // the command's settings. The value has the characters that XML must escape, so a document
    // that wrote them raw wouldn't read back the same.
    ASSERT_TRUE(property(clip, T("clip"), 0, T("TEXT"), "A & B <1>", 10, "Scene Notes"));
    const uint32_t notes = definition("Scene Notes");
    ASSERT_NE(notes, 0u);
    KELD_VISUAL_SETTINGS vs{720, 576, 0, 0, 0, 0, 16, 9, {}};   // a wide picture on a PAL frame
    uint8_t visual[KELD_VISUAL_SETTINGS_SIZE];
    KELD_VISUAL_SETTINGS_WRITE(&vs, visual);
    // The settings hang on the material, yet they show in each clip item that uses it: both the
    // clip and the subclip are expected to be anamorphic.
    ASSERT_TRUE(property(material, T("mate"), T("VISS"), T("VISE"), visual, sizeof visual));

    // The timeline: a picture and a sound track, one content each (10 to
    // 40 on the timeline, from frame 4 of the clip), level and pan tracks.
    const uint32_t set = RVP_NEW(0, nullptr, 0);
    const RVP_TRACK_PROPERTIES props{};
    // The tracks are keyed by component id: the level is found under the sound's own id, the pan
    // under that id plus 100.
    ASSERT_EQ(RVP_TRACK_ADD(set, sound, &props, 100), 1);
    ASSERT_EQ(RVP_TRACK_ADD(set, sound + 100, &props, 100), 1);
    // Pairs of time and value. On the timeline the sound begins at 10, between the atoms: the
    // level there is halfway from 100 to 50, so 75, and the pan a quarter of the way from 100 to
    // 200, so 125.
    const RVP_ATOM level[] = {{0, 100}, {20, 50}}, pan[] = {{0, 100}, {40, 200}};
    RVP_TRACK_SET_ATOMS(set, sound, level, 2);
    RVP_TRACK_SET_ATOMS(set, sound + 100, pan, 2);
    void *dats = nullptr;
    ASSERT_EQ(RVP_SAVE(set, RVP_KIND_MEMORY, &dats, 0), 1);
    // RVP_SAVE returned a memory block whose size comes from the memory manager. It is copied into
    // the vector before the block is released.
    const Bytes stream(static_cast<uint8_t *>(dats), static_cast<uint8_t *>(dats) + MEM_GET_SIZE_PTR(dats));
    MEM_DISPOSE_PTR(&dats);
    RVP_CLOSE(set);
    const uint32_t timeline = row(kContent, T("TLIN"), {{T("NAME"), 0, "Cut"}, {T("DURA"), 0, nullptr, duration(100)},
                                                        {T("DATS"), 0, nullptr, stream}});
    // For each component there is a track, a source that points to the clip and a piece on the
    // track that joins the two. The piece starts at 10, lasts 30 and begins at frame 4 of the
    // clip.
    for (const uint32_t comp : {video, sound}) {
        const uint32_t track = row(kContent, T("TLTR"), {{T("TLIN"), timeline}, {T("COMP"), comp}});
        // This offset field holds a float, unlike the durations beside it.
        const float offset = 4;
        const uint32_t source = row(kContent, T("TLTM"), {{T("CLIP"), clip}, {T("COMP"), comp},
                                                          {T("OFFS"), 0, nullptr, bam_test::bytes(offset)}});
        row(kContent, T("TLTC"), {{T("TLTR"), track}, {T("TLTM"), source}, {T("NAME"), 0, "Take One"},
                                  {T("OFFS"), 0, nullptr, duration(10)}, {T("DURA"), 0, nullptr, duration(30)},
                                  {T("SIZE"), 0, nullptr, duration(50)}});
    }
    // The bin that is exported. The sub-bin names it as its parent, while clips and timelines are
    // put in by INBI rows with their id and type.
    const uint32_t show = row(kContent, T("PBIN"), {{T("NAME"), 0, "Show"}});
    row(kContent, T("PBIN"), {{T("NAME"), 0, "Empty"}, {T("PBIN"), show}});
    // The checks below expect the clip before the subclip, the order of these rows.
    for (const auto &[item, type] : {std::pair{clip, T("clip")}, std::pair{sub, T("clip")},
                                     std::pair{timeline, T("timl")}})
        row(kContent, T("INBI"), {{T("PBIN"), show}, {T("ID  "), item}, {T("TYPE"), type}});
    settle(0.3);

    Bytes s(KELDBAM_COMMAND_SETUP_SIZE, 0);
    CORE_PUT_BE16(&s[KELD_BAM_FCP4_S_FLAVOUR_COUNT], 1);
    CORE_PUT_BE32(&s[KELD_BAM_FCP4_S_FLAVOURS], T("MooV"));
    s[KELD_BAM_FCP4_S_SUBCLIPS] = 1;
    s[KELD_BAM_FCP4_S_MARKER_KEY1] = 1;
    s[KELD_BAM_FCP4_S_METADATA] = 1;
    // The description is taken from the property created above, so "Scene Notes" ends up in the
    // logging information.
    CORE_PUT_BE32(&s[KELD_BAM_FCP4_S_PROP_DESCRIPTION], notes);
    CORE_PUT_BE32(&s[KELD_BAM_FCP4_S_PROP_LABEL], T("LABL"));   // no value: no child
    s[KELD_BAM_FCP4_S_LEVELS] = 1;
    s[KELD_BAM_FCP4_S_PANS] = 1;
    CORE_PUT_BE16(&s[KELD_BAM_FCP4_S_FRAME_SIZE], 7);
    CORE_PUT_BE16(&s[KELD_BAM_FCP4_S_PIXEL_ASPECT], 3);
    // Both passes use the same records and settings and differ just in the version, so a
    // difference in the documents comes from it.
    for (const uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        CORE_PUT_BE32(&s[KELD_BAM_FCP4_S_VERSION], version);
        // runScript empties the reports but not the documents. Without this the second pass would
        // read the first one's export.
        sDocuments.clear();
        ASSERT_TRUE(runScript(s, {show}, bam_test::kPbin)) << said();
        // The document is an event of its own and may come after the finish report, so it is
        // waited for separately.
        ASSERT_TRUE(pump([] { return !sDocuments.empty(); }, 10)) << said() << mainLog();
        std::string file;
        // Not const, because reading a missing path through [] inserts an empty list.
        auto l = flatten(sDocuments[0], &file);
        EXPECT_TRUE(valid(file)) << sDocuments[0];
        // The three parts of the head are separated by carriage returns alone. This is checked on
        // the raw text, since an XML parser turns them into line feeds.
        EXPECT_EQ(sDocuments[0].rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!DOCTYPE xmeml>\r<xmeml", 0), 0u)
            << sDocuments[0];
        EXPECT_EQ(l["/xmeml@version"], Lines{std::to_string(version)});
        EXPECT_EQ(l["/xmeml/bin/name"], Lines{"Show"});
        EXPECT_EQ(l["/xmeml/bin/children/bin/name"], Lines{"Empty"});
        // A bin without content still has its children element, written empty.
        EXPECT_EQ(l["/xmeml/bin/children/bin/children"], Lines{""});
        // The clip, then the subclip.
        const std::string c = "/xmeml/bin/children/clip";
        EXPECT_EQ(l[c + "/name"], (Lines{"Take One", "Sub"}));
        EXPECT_EQ(l[c + "/duration"], (Lines{"50", "40"}));
        EXPECT_EQ(l[c + "/rate/timebase"], (Lines{"25", "25"}));
        EXPECT_EQ(l[c + "/in"], (Lines{"5", "-1"}));
        EXPECT_EQ(l[c + "/out"], (Lines{"40", "-1"}));
        // One entry for two clips: a normal clip has no subclip information.
        EXPECT_EQ(l[c + "/subclipinfo/startoffset"], Lines{"3"});
        EXPECT_EQ(l[c + "/subclipinfo/endoffset"], Lines{"7"});
        // The parser has resolved the escapes, so the text compares equal to what was stored.
        EXPECT_EQ(l[c + "/logginginfo/description"], Lines{"A & B <1>"});
        EXPECT_EQ(l[c + "/labels"], (Lines{"", ""}));
        EXPECT_EQ(l[c + "/marker/name"], Lines{"Good bit"});
        // One second at 25 frames per second.
        EXPECT_EQ(l[c + "/marker/in"], Lines{"25"});
        EXPECT_EQ(l[c + "/marker/comment"], Lines{"Keep it"});
        // The proxy's track is gone: one picture track each, two sound channels.
        const std::string item = c + "/media/video/track/clipitem";
        // One entry for the clip and one for the subclip. The item's id is the material's record
        // id as eight hex digits.
        EXPECT_EQ(l[item + "@id"], (Lines{hex8(material), hex8(material)}));
        EXPECT_EQ(l[item + "/anamorphic"], (Lines{"TRUE", "TRUE"}));
        // Version 1 numbers the source track 1 for both channels, version 2 counts the channels.
        EXPECT_EQ(l[c + "/media/audio/track/clipitem/sourcetrack/trackindex"],
                  version == 1 ? (Lines{"1", "1"}) : (Lines{"1", "2"}));
        // Compares the last 14 characters, the length of the escaped file name with its slash,
        // because the folder before it differs from run to run. at(0) throws when there is no
        // path, where [0] would read past the list.
        EXPECT_EQ(l[item + "/file/pathurl"].at(0).substr(l[item + "/file/pathurl"].at(0).size() - 14),
                  "/a%23b%20c.mov");
        // Version 1 writes no media description inside the file element, version 2 one per clip.
        EXPECT_EQ(l[item + "/file/media/audio/channelcount"], version == 2 ? (Lines{"2", "2"}) : Lines{});
        EXPECT_EQ(l[item + "/file/media/video"].size(), version == 2 ? 2u : 0u);
        // The sequence: picture with its format and deformation, sound per channel with keyframes.
        const std::string q = "/xmeml/bin/children/sequence";
        EXPECT_EQ(l[q + "/name"], Lines{"Cut"});
        EXPECT_EQ(l[q + "/duration"], Lines{"100"});
        EXPECT_EQ(l[q + "/media/video/format/samplecharacteristics/width"], Lines{"720"});
        EXPECT_EQ(l[q + "/media/video/format/samplecharacteristics/pixelaspectratio"], Lines{"PAL-601"});
        const std::string v = q + "/media/video/track/clipitem";
        // In and out are frames of the clip, 4 and 4 + 30; start and end below are places on the
        // timeline, 10 and 10 + 30.
        EXPECT_EQ(l[v + "/in"], Lines{"4"});
        EXPECT_EQ(l[v + "/out"], Lines{"34"});
        EXPECT_EQ(l[v + "/start"], Lines{"10"});
        EXPECT_EQ(l[v + "/end"], Lines{"40"});
        EXPECT_EQ(l[v + "/filter/effect/parameter/value"], Lines{"-33.3333"});
        const std::string a = q + "/media/audio/track/clipitem";
        // The stereo sound is one piece on the timeline but two items in the document, one for
        // each channel.
        EXPECT_EQ(l[a + "@id"].size(), 2u);
        // Both channels carry the same pair of filters, so this list and the keyframes appear
        // twice.
        EXPECT_EQ(l[a + "/filter/effect/effectid"], (Lines{"audiolevels", "audiopan", "audiolevels", "audiopan"}));
        // Level: 10 is 0.75 (interpolated), the atom at 20, 40 is 0.5; pan: 0.0 .. 0.75.
        EXPECT_EQ(l[a + "/filter/effect/parameter/keyframe/when"],
                  (Lines{"4.0", "14.0", "34.0", "4.0", "34.0", "4.0", "14.0", "34.0", "4.0", "34.0"}));
        // The values pair with the times above, which are frames of the clip: 10, 20 and 40 on the
        // timeline become 4, 14 and 34. The level holds its last 50 up to the end. The pan is
        // written as its distance from 100, so 125 becomes 0.25 and 200 becomes 1.0.
        EXPECT_EQ(l[a + "/filter/effect/parameter/keyframe/value"],
                  (Lines{"0.75", "0.5", "0.5", "0.25", "1.0", "0.75", "0.5", "0.5", "0.25", "1.0"}));
    }
    // The engine's start named the export's version; the trace is off.
    EXPECT_NE(mainLog().find("V 1.8.1"), std::string::npos);
    EXPECT_EQ(mainLog().find("[FCP Export] 0"), std::string::npos);
}

// A project: its import options and root bin; the container filter with
// its marker and an empty list refuses every material (the clip's media
// stays empty); a timeline without tracks still writes a picture and a
// sound track. The root project and a clip that is not there end the
// command without a document.
TEST_F(FcpServer, AProjectItsFiltersAndTheExportsThatFail)
{
    // No movie is made here, so ffmpeg isn't needed; the material names a file that is not in the
    // folder.
    if (!MEDIA_TOOL_PRESENT("xmllint", "--version")) GTEST_SKIP() << "xmllint missing";
    ASSERT_NO_FATAL_FAILURE(start());
    const uint32_t box = folder("media");
    const uint32_t video = row(KELDREM_BASE_ID, T("COMP"), {{T("NAME"), 0, "Picture"}, {T("BFLV"), T("VISO")}});
    const uint32_t clip = row(kContent, T("CLIP"), {{T("NAME"), 0, "Take"}, {T("OFFS"), 0, nullptr, duration(20)}});
    const uint32_t material = row(kContent, T("MEDI"), {{T("NAME"), 0, "Take.mov"}, {T("FNAM"), 0, "take.mov"},
                                                        {T("MCON"), box}, {T("FLAV"), T("MooV")}, {T("MSTA"), 2}});
    // Without the filter this link would give the clip a picture track. The empty media element
    // below thus comes from the filter and not from missing data.
    row(kContent, T("COME"), {{T("CLIP"), clip}, {T("MEDI"), material}, {T("COMP"), video}, {T("TRCK"), 0x10001}});
    const uint32_t timeline =
        row(kContent, T("TLIN"), {{T("NAME"), 0, "Blank"}, {T("DURA"), 0, nullptr, duration(10)}});
    const uint32_t root = row(kContent, T("PBIN"), {{T("NAME"), 0, "Root"}});
    for (const auto &[item, type] : {std::pair{clip, T("clip")}, std::pair{timeline, T("timl")}})
        row(kContent, T("INBI"), {{T("PBIN"), root}, {T("ID  "), item}, {T("TYPE"), type}});
    // The project refers to its root bin, and the export has to follow that link to find the clip
    // and the timeline.
    const uint32_t project = row(kContent, T("PROJ"), {{T("NAME"), 0, "News"}, {T("PBIN"), root}});
    // Id 1 is the root project, which the command refuses further down. This project must not be
    // it.
    ASSERT_NE(project, 1u);
    settle(0.3);

    Bytes s(KELDBAM_COMMAND_SETUP_SIZE, 0);
    s[KELD_BAM_FCP4_S_NEW_PROJECT] = 1;
    STR_C2P("Preset A", &s[KELD_BAM_FCP4_S_PRESET]);
    CORE_PUT_BE16(&s[KELD_BAM_FCP4_S_FLAVOUR_COUNT], 1);
    CORE_PUT_BE32(&s[KELD_BAM_FCP4_S_FLAVOURS], T("MooV"));
    // The material is in a container that the empty list doesn't name, and its format is allowed,
    // so the container alone decides.
    CORE_PUT_BE32(&s[KELD_BAM_FCP4_S_CONTAINER_MARK], KELD_BAM_FCP4_CONTAINER_FILTER);
    s[KELD_BAM_FCP4_S_LEVELS] = 1;   // a timeline without value-point data writes no filter
    ASSERT_TRUE(runScript(s, {project}, CP_FOURCC("proj"))) << said();
    ASSERT_TRUE(pump([] { return !sDocuments.empty(); }, 10)) << said() << mainLog();
    std::string file;
    auto l = flatten(sDocuments[0], &file);
    EXPECT_TRUE(valid(file)) << sDocuments[0];
    EXPECT_EQ(l["/xmeml/importoptions/createnewproject"], Lines{"TRUE"});
    // The import options take the target name from the project's record; just the preset comes
    // from the settings.
    EXPECT_EQ(l["/xmeml/importoptions/targetprojectname"], Lines{"News"});
    EXPECT_EQ(l["/xmeml/importoptions/defsequencepresetname"], Lines{"Preset A"});
    EXPECT_EQ(l["/xmeml/project/name"], Lines{"News"});
    const std::string b = "/xmeml/project/children/bin";
    EXPECT_EQ(l[b + "/name"], Lines{"Root"});
    EXPECT_EQ(l[b + "/children/clip/name"], Lines{"Take"});
    // The clip itself stays in the document although its material was refused.
    EXPECT_EQ(l[b + "/children/clip/media"], Lines{""});
    // One entry with empty text is one track element without items.
    EXPECT_EQ(l[b + "/children/sequence/media/video/track"], Lines{""});
    EXPECT_EQ(l[b + "/children/sequence/media/audio/track"], Lines{""});

    // The root project and a missing clip: no document, the command fails.
    uint8_t name[256] = {};
    KELDBAM_GET_CMD_NAME(kFcp, name);
    // The two fail at different stages: the root project when the command is initialized, the
    // unknown clip id when the document is made.
    for (const auto &[things, kind, why] :
         {std::tuple{std::vector<uint32_t>{1}, CP_FOURCC("proj"), "Failed to initialize Command"},
          std::tuple{std::vector<uint32_t>{clip + 1000}, CP_FOURCC("clip"), "Failed to create XML for "}}) {
        // The successful export above left its document here, which would spoil the check for
        // none.
        sDocuments.clear();
        // The script finishes although its command fails, so the failure has to be found among the
        // reports.
        ASSERT_TRUE(runScript(s, things, kind)) << said();
        const std::string text = STR_TEXT(name) + " - " + why;
        // Compared as a prefix, because the second text goes on after what is given here.
        const auto failedSo = [&](const Heard &h) { return h.text.rfind(text, 0) == 0; };
        EXPECT_TRUE(std::any_of(sHeard.begin(), sHeard.end(), failedSo)) << said();
        EXPECT_TRUE(sDocuments.empty());
    }
}

}  // namespace bamfcp_server_test
