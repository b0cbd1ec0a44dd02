// The material register job: components of a movie's tracks, and files
// made by ffmpeg registered on a real server (keld --mask 0x31) through
// the workstation's connection.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/vocab.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "content/project_world.h"
#include "core/objurl.h"
#include "media/media_tools.h"
#include "xmli/xmli.h"
#include "xmli/xmli_curl.h"
#include "xmli/xmlimat.h"
#include "xmli/xmlireq.h"
#include "xmli/xmlitr.h"

namespace {

/* ---- components ------------------------------------------------------------------------------ */

std::vector<std::string> componentsOf(const std::vector<uint32_t> &kinds, const std::vector<uint16_t> &channels)
{
    std::vector<std::string> out;
    for (const KELD_XMLI_TRACK_MATERIAL &m : _KELD_XMLI_MATERIAL_COMPONENTS(kinds, channels)) {
        // The code's four characters are taken from the highest byte down, so 0x5649534F reads
        // "VISO". The fifth byte ends the string for push_back.
        const char c[5] = {char(m.component >> 24), char(m.component >> 16), char(m.component >> 8), char(m.component), 0};
        out.push_back(c);
    }
    return out;
}

TEST(XmliMaterialComponents, TracksCountUpByKind)
{
    // Kinds and channel counts run in parallel, one pair per track. Mono and stereo tracks are
    // counted separately: in the fourth case the fifth track is the first mono one and gives AMO1.
    // The six-channel track takes a pair like a stereo one, and the fifth such track gets AS78
    // again, since the pairs go no further. The kinds 0x50001 and 0x60001 give no component.
    const struct {
        std::vector<uint32_t> kinds;
        std::vector<uint16_t> channels;
        std::vector<std::string> components;
    } kCases[] = {
        {{0x10001, 0x20001, 0x20002}, {0, 2, 2}, {"VISO", "AS12", "AS34"}},
        {{0x20001, 0x20002, 0x20003, 0x20004}, {1, 1, 1, 1}, {"AMO1", "AMO2", "AMO3", "AMO4"}},
        {{0x10001, 0x10002, 0x50001, 0x60001}, {0, 0, 0, 0}, {"VISO", "VISP"}},
        {{0x20001, 0x20002, 0x20003, 0x20004, 0x20005, 0x20006}, {2, 6, 2, 2, 1, 2},
         {"AS12", "AS34", "AS56", "AS78", "AMO1", "AS78"}},
        {{0x10009, 0x2000B}, {0, 2}, {}},
    };
    for (const auto &k : kCases) EXPECT_EQ(componentsOf(k.kinds, k.channels), k.components);
}

/* ---- register on a server ----------------------------------------------------------------- */

std::vector<std::string> sMatReplies;

void keepMatReply(uint32_t, const void *text, uint32_t length, uintptr_t, uint32_t, int32_t)
{
    // A reply without text counts as a reply too; otherwise ask() would wait to its limit for it.
    sMatReplies.push_back(text ? std::string(static_cast<const char *>(text), length) : "");
}

// registerFile() writes this id into its document as 0000001e, so the two must be changed
// together.
constexpr uint32_t kContainer = 30;

// Fixture with a real folder on disk that the server knows as container 30. make() puts media
// files into the folder, and registerFile() asks for one of them by name through the container.
struct XmliMaterialServer : ContentServer {
    std::string folder;
    void SetUp() override
    {
        ContentServer::SetUp();
        sMatReplies.clear();
    }
    void TearDown() override
    {
        KELD_XMLI_KILL();
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT(nullptr);
        ProjectWorld::sWriter = nullptr;
        ContentServer::TearDown();
    }
    // Logged on as `user` (the guest when empty), with folder container 30.
    void start(const std::string &user = "Administrator")
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        KELD_XMLI_REGISTER();
        KELD_XMLI_INIT();
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        ProjectWorld::sWriter = station("Administrator", adminPassword());
        ASSERT_NE(ProjectWorld::sWriter, nullptr);
        const std::string root = TEST_TEMP_DIR("xmlimat");
        // Kept as a plain path for ffmpeg and ffprobe, while the container row below stores the
        // same folder as a URL.
        folder = root + "/Media/News";
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        CP_FS_OBJ_OBJURL_SET_VOLUMES_ROOT((root + "/").c_str());
        CP_FSSPEC spec{};
        ASSERT_EQ(FT_PATH_TO_SPEC(folder.c_str(), &spec, 1), 0);
        char url[OBJURL_SIZE] = {};
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 2));
        std::vector<uint8_t> setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        // The rest of the record stays zero, which also ends the copied text.
        memcpy(setup.data() + DIR_SERVER_SETUP_FOLDER, url, strlen(url));
        ProjectWorld::insertOne(F("MCON"), kContainer, {Val(F("NAME"), "News"), Val(F("KIND"), 3), Val(F("DATA"), setup)});
    }
    // A file of the container made by ffmpeg from lavfi sources.
    void make(const std::string &name, const std::vector<std::string> &args)
    {
        std::vector<std::string> all = args;
        // ffmpeg applies output options to the file named after them, so the output path has to
        // come last.
        all.push_back(folder + "/" + name);
        ASSERT_EQ(MEDIA_FFMPEG(all), 0);
    }
    // `more` goes behind the file element inside register; the tests use it to name a clip or a
    // user.
    std::string registerFile(const std::string &name, const std::string &more = "")
    {
        const std::string doc = "<KELDXMLInterface><material><register><file><name>" + name +
                                "</name><containerData><recordID>0000001e</recordID></containerData></file>" + more +
                                "</register></material></KELDXMLInterface>";
        return ask(doc);
    }
    std::string ask(const std::string &doc)
    {
        const size_t before = sMatReplies.size();
        EXPECT_NE(KELD_XMLI_REQUEST_HANDLE(doc.data(), uint32_t(doc.size()), keepMatReply, 0), 0u);
        // If no reply comes within the limit, the open request is aborted so that it does not run
        // on into the next one.
        if (!pump([&] { return sMatReplies.size() > before; }, 30) && gKELD_XMLIs)
            KELD_XMLI_REQUEST_ABORT(gKELD_XMLIs->id, 1, 0, "no answer");
        std::string reply = sMatReplies.size() > before ? sMatReplies.back() : "";
        std::erase_if(reply, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
        return reply;
    }
    // The material ids of a clip's links ('COME' 'MEDI'), in their order.
    static std::vector<uint32_t> linkedMaterials(uint32_t clip)
    {
        std::vector<uint32_t> out;
        // The rows are found by their CLIP field, so this sees what links the server holds,
        // whatever the reply said. If no cursor could be made, the list is empty.
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(kKLDC, F("COME"), ProjectWorld::sWriter, F("CLIP"), &clip, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            out.push_back(_KELD_COM_PROJECT_WORD(c, 0, F("MEDI"), i));
        NTM_CURS_DISPOSE(&c);
        return out;
    }
    static bool has(const std::string &reply, const std::string &part) { return reply.find(part) != std::string::npos; }
    static size_t countOf(const std::string &reply, const std::string &part)
    {
        size_t n = 0;
        for (size_t at = reply.find(part); at != std::string::npos; at = reply.find(part, at + 1)) n++;
        return n;
    }
};

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=25"};
// Input options for one second of tone: mono for 1, stereo for every other number.
std::vector<std::string> tone(int channels)
{
    return {"-f", "lavfi", "-i", "sine=d=1:sample_rate=48000,aformat=channel_layouts=" +
                                     std::string(channels == 1 ? "mono" : "stereo")};
}
// Inputs come first and the output options after them. The position of a part is its input number,
// so "-map 1" in the tail means the second part.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts, const std::vector<std::string> &tail)
{
    std::vector<std::string> out;
    for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::string componentText(uint32_t code)
{
    // The expected text is made with the program's own naming of components, so the tests hold the
    // codes and not the wording.
    uint8_t name[256] = {};
    KELD_COMP_2_TEXT(code, name);
    return "<component>" + STR_TEXT(name) + "</component>";
}

TEST_F(XmliMaterialServer, RegisterMakesAMaterialPerTrack)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("ffprobe", "-version")) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(start());
    // Left to itself, ffmpeg takes one video and one audio stream. The maps are needed to bring
    // the second stereo tone into the file as a track of its own.
    ASSERT_NO_FATAL_FAILURE(make("three.mov", joined({kVideo, tone(2), tone(2)},
                                                     {"-map", "0", "-map", "1", "-map", "2", "-c:v", "mjpeg", "-c:a",
                                                      "pcm_s16le", "-shortest"})));
    ASSERT_NO_FATAL_FAILURE(make("four.mov", joined({tone(1), tone(1), tone(1), tone(1)},
                                                    {"-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:a", "pcm_s16le"})));
    ASSERT_NO_FATAL_FAILURE(make("tone.wav", joined({tone(2)}, {})));
    // The file is checked before it is registered, so that a different ffmpeg result is not
    // mistaken for an error of the job. The number in front of the key is the stream: 2 is the
    // second tone.
    const auto probe = MEDIA_PROBE(folder + "/three.mov");
    EXPECT_EQ(probe.count("2.channels") ? probe.at("2.channels") : "", "2") << "a stereo track";
    EXPECT_EQ(probe.count("0.codec_type") ? probe.at("0.codec_type") : "", "video");

    const std::string three = registerFile("three.mov");
    EXPECT_EQ(countOf(three, "<materialData>"), 3u) << three;
    const size_t v = three.find(componentText(CP_FOURCC("VISO"))), a = three.find(componentText(CP_FOURCC("AS12"))),
                 b = three.find(componentText(CP_FOURCC("AS34")));
    // The materials must stand in track order. npos is larger than every position, so a missing
    // first or second component already fails the comparisons, and the last one needs its own
    // test.
    EXPECT_TRUE(v != std::string::npos && v < a && a < b && b != std::string::npos) << three;

    const std::string four = registerFile("four.mov");
    EXPECT_EQ(countOf(four, "<materialData>"), 4u) << four;
    for (uint32_t c : {CP_FOURCC("AMO1"), CP_FOURCC("AMO2"), CP_FOURCC("AMO3"), CP_FOURCC("AMO4")})
        EXPECT_TRUE(has(four, componentText(c))) << four;

    const std::string wave = registerFile("tone.wav");
    EXPECT_EQ(countOf(wave, "<materialData>"), 1u) << wave;
    EXPECT_TRUE(has(wave, "<name>tone.wav</name>")) << wave;
    EXPECT_FALSE(has(wave, componentText(CP_FOURCC("VISO"))) || has(wave, componentText(CP_FOURCC("AMO1")))) << wave;

    // The path names the very folder of container 30, and still the job is refused: a material is
    // registered in a container, and the path alone does not lead to one.
    const std::string byPath = ask("<KELDXMLInterface><material><register><file><name>tone.wav</name><path>/Volumes/Media/News"
                                   "</path></file></register></material></KELDXMLInterface>");
    EXPECT_TRUE(has(byPath, "code=\"-101\">Material register requires a valid container</error>")) << byPath;
    EXPECT_TRUE(has(registerFile("none.wav"), "code=\"-62\">Material file not found</error>"));
    // Failed jobs included, no request may be left in the list.
    EXPECT_EQ(gKELD_XMLIs, nullptr);
}

// Clip 850 holds material 860 and the flag 0x200.
TEST_F(XmliMaterialServer, AnExistingClipGetsTheNewMaterialsInPlaceOfItsOld)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(make("pair.mov", joined({kVideo, tone(2)}, {"-map", "0", "-map", "1", "-c:v", "mjpeg", "-c:a",
                                                                        "pcm_s16le", "-shortest"})));
    ProjectWorld::insertOne(F("CLIP"), 850, {Val(F("NAME"), "story"), Val(F("FLAG"), 0x200)});
    ProjectWorld::insertOne(F("MEDI"), 860, {Val(F("NAME"), "old")});
    ProjectWorld::insertOne(F("COME"), 0, {Val(F("CLIP"), 850), Val(F("MEDI"), 860)});
    // Makes sure that the old link is really there; without it, its absence at the end would prove
    // nothing.
    ASSERT_EQ(linkedMaterials(850), std::vector<uint32_t>{860});

    // The clip is found by its name, and 00000352 is 850 in hexadecimal.
    const std::string reply = registerFile("pair.mov", "<clipData><name>story</name></clipData>");
    EXPECT_TRUE(has(reply, "<clipData><recordID>00000352</recordID><name>story</name>")) << reply;
    EXPECT_EQ(countOf(reply, "<clipData>"), 1u) << "the request's clipData replaced: " << reply;
    EXPECT_EQ(countOf(reply, "<materialData>"), 2u) << reply;
    // The flag is waited for, since it may change after the reply has been sent. It ends as
    // exactly 0x40, so the old 0x200 is gone and not merely joined by another bit.
    ASSERT_TRUE(pump([] { return ProjectWorld::stored(F("CLIP"), 850, F("FLAG")) == 0x40; }, 10))
        << ProjectWorld::stored(F("CLIP"), 850, F("FLAG"));
    const std::vector<uint32_t> links = linkedMaterials(850);
    EXPECT_EQ(links.size(), 2u) << "one link per component";
    EXPECT_EQ(std::count(links.begin(), links.end(), 860u), 0) << "the old link is gone";
}

// The guest's add is refused by the server: the clip keeps its material.
TEST_F(XmliMaterialServer, ARefusedAddLeavesTheOldLinks)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(start(""));
    ASSERT_NO_FATAL_FAILURE(make("tone.wav", joined({tone(2)}, {})));
    // These rows are written through the Administrator's connection, so the guest's lack of rights
    // shows up first in the job itself.
    ProjectWorld::insertOne(F("CLIP"), 850, {Val(F("NAME"), "story")});
    ProjectWorld::insertOne(F("MEDI"), 860, {Val(F("NAME"), "old")});
    ProjectWorld::insertOne(F("COME"), 0, {Val(F("CLIP"), 850), Val(F("MEDI"), 860)});
    const std::string reply = registerFile("tone.wav", "<clipData><recordID>00000352</recordID></clipData>");
    EXPECT_TRUE(has(reply, "code=\"-103\">Failed to add material to KELD</error>")) << reply;
    // Time for a removal that might still be on its way; reading the links at once could miss it.
    settle(0.5);
    EXPECT_EQ(linkedMaterials(850), std::vector<uint32_t>{860});
}

TEST_F(XmliMaterialServer, ANewClipIsNamedAsGiven)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version")) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(make("tone.wav", joined({tone(2)}, {})));
    const std::string reply =
        registerFile("tone.wav", "<clipData><name>Evening news</name></clipData><userData><name>Administrator</name></userData>");
    EXPECT_TRUE(has(reply, "<name>Evening news</name>")) << reply;
    // An id of zeros would mean that the name had been handed back without a clip being stored.
    EXPECT_FALSE(has(reply, "<clipData><recordID>00000000</recordID>")) << reply;
    EXPECT_EQ(countOf(reply, "<materialData>"), 1u) << reply;
}

// A tool over HTTP registers a file as a new clip, files the clip into a
// bin and marks it; the workstation's project object shows the clip there.
TEST_F(XmliMaterialServer, AToolRegistersFilesAndMarksClipsOverHttp)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("curl", "--version")) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(make("tone.wav", joined({tone(2)}, {})));
    // Project 700 and bin 705 appear in the documents below as 000002bc and 000002c1.
    ProjectWorld::addProject(700, 701);
    ProjectWorld::addBin(705, 700, 701);
    gKELD_XMLI_PREFS.http = 1;
    gKELD_XMLI_PREFS.httpPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    // start() has already set the interface up with the preferences of that moment, so after the
    // change it has to be set up again to open the port.
    _KELD_XMLI_INTERFACE_SETUP();
    ASSERT_NE(gKELD_XMLI_INTERFACE->http, nullptr) << TEST_FILED_MESSAGES();
    const uint16_t port = gKELD_XMLI_PREFS.httpPort;

    const std::string registered = XMLI_CURL_POST(
        *this, port,
        "<KELDXMLInterface externalID=\"tool\"><material><register><file><name>tone.wav</name><containerData>"
        "<recordID>0000001e</recordID></containerData></file><clipData><name>Evening news</name></clipData>"
        "</register></material></KELDXMLInterface>",
        "xmlimatcurl");
    const size_t at = registered.find("<clipData><recordID>");
    ASSERT_NE(at, std::string::npos) << registered;
    const std::string clip = registered.substr(at + 20, 8);
    EXPECT_TRUE(has(registered, "externalID=\"tool\"")) << registered;

    const std::string object = "<object><recordID>" + clip + "</recordID><type>clip</type></object>";
    // One document with two groups: the clip is filed into the bin and then marked. The marker's
    // remark in the reply shows that the second group was reached.
    const std::string filed = XMLI_CURL_POST(
        *this, port,
        "<KELDXMLInterface><project><addObject><projectData><recordID>000002bc</recordID></projectData><binData>"
        "<recordID>000002c1</recordID></binData>" + object + "</addObject></project><marker><setMarker><markerData>"
        "<timecode>00:00:00:10</timecode><remark>start</remark></markerData>" + object +
        "</setMarker></marker></KELDXMLInterface>",
        "xmlimatcurl");
    EXPECT_TRUE(has(filed, "<remark>start</remark>")) << filed;
    EXPECT_FALSE(has(filed, "<error")) << filed;

    const std::string objects = "<KELDXMLInterface><project><getBinObjects><projectData><recordID>000002bc</recordID>"
                                "</projectData><userData><name>Administrator</name></userData><binData><recordID>"
                                "000002c1</recordID></binData></getBinObjects></project></KELDXMLInterface>";
    std::string shown;
    // The workstation's project object may learn of the new clip a little after the reply, so the
    // question is repeated up to 20 times with a pause between. `shown` keeps the last answer, and
    // the check below reports it if the clip did not appear.
    for (int i = 0; i < 20 && !has(shown = XMLI_CURL_POST(*this, port, objects, "xmlimatcurl"), "count=\"1\""); i++)
        settle(0.2);
    EXPECT_TRUE(has(shown, "<recordID>" + clip + "</recordID><type>clip</type><name>Evening news</name>")) << shown;
}

} // namespace
