// Packager runs on a real server (keld --mask 0x75: content, events,
// access, resources, batch) started by a script of this station: the
// station plays the render manager the server does not run (its proxy
// format list, and proxies made with ffmpeg), pyftpdlib on a loopback
// port is the delivery's peer, and the station hears the packager's system
// messages and the script's steps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/clmsess.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "batch/bamexec.h"
#include "batch/bampkrun.h"
#include "batch/batch.h"
#include "content/container.h"
#include "content/content.h"
#include "content/content_server.h"
#include "content/dirsetup.h"
#include "content/markerobj.h"
#include "content/matorigin.h"
#include "content/propdata.h"
#include "content/thingprop.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "core/objurl.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "media/media_tools.h"
#include "render/prmapi.h"

#include "bam_fixture.h"

namespace bampkrun_server_test {

namespace fs = std::filesystem;
using bam_test::kClip;
using bam_test::kDest;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kContent = CP_FOURCC("KLDC");
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kWebFormat = 0x51;
constexpr uint32_t kProxyMaterial = 0x7001;

// What this station heard: script reports (kind, object number and count,
// texts) and the packager's system messages (number, second text).
struct Report {
    uint32_t kind, objectNo, objects;
    std::string object, text;
};
std::vector<Report> sReports;
struct Message {
    uint32_t id;
    std::string detail;
};
std::vector<Message> sMessages;
int32_t catchEvents(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    const auto *b = static_cast<const uint8_t *>(data);
    if (mode != KELD_IMC_MODE_EVENT || !b) return 0;
    if (code == KELDCLM_EVENT_SCRIPT_INFO && size == KELDBAM_INFO_SIZE)
        sReports.push_back({bam_test::reportWord(b + KELDBAM_INFO_KIND), bam_test::reportWord(b + KELDBAM_INFO_OBJECT_NO),
                            bam_test::reportWord(b + KELDBAM_INFO_OBJECTS), STR_TEXT(b + KELDBAM_INFO_OBJECT),
                            STR_TEXT(b + KELDBAM_INFO_TEXT)});
    if (code == KELDACM_SYSMESS_EVENT && size == KELDACM_SYSMESS_SIZE) {
        KELDACM_SYS_MESS m;
        memcpy(&m, b, sizeof m);
        if (bam_test::reportWord(b + 12) != m.messageId) KELD_ACM_SYS_MESS_SWIXEL(&m);
        if (m.moduleBits == KELD_MOD_BATCH) sMessages.push_back({m.messageId, STR_TEXT(m.detail)});
    }
    return 0;
}

// The render manager as this station plays it: the format "Web", and each
// proxy made with ffmpeg into sProxies (a clip in sFail fails).
std::string sProxies;
std::vector<uint32_t> sProxyClips, sFail;
int32_t renderPeer(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code == KELDPRM_MSG_FORMAT_LIST) {
        KELD_PRM_FORMAT_ENTRY list[1] = {{kWebFormat, {}}};
        STR_C2P("Web", list[0].name);
        // Replies go in this station's order: the bus tells the server.
        KELDACM_IMC_REPLY(m, KELDPRM_MSG_FORMATS, list, sizeof list, 0);
        return 1;
    }
    if (code != KELDPRM_MSG_PROXY_NOW || size < KELDPRM_CREATE_SIZE(1)) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    const uint32_t clip = CORE_GET_BE32(b + KELDPRM_CREATE_HEADER);
    const uint32_t format = CORE_GET_BE32(b + offsetof(KELDPRM_CREATE_REQUEST, format));
    sProxyClips.push_back(clip);
    uint8_t progress[KELD_PRM_PROGRESS_SIZE] = {};
    const uint32_t counts[2] = {1, 2};
    memcpy(progress, counts, sizeof counts);
    KELDACM_IMC_REPLY_EXT(m, KELDPRM_MSG_PROGRESS, progress, sizeof progress, 0, 0);
    const std::string out = sProxies + "/web" + std::to_string(clip) + ".mov";
    const bool fail = std::find(sFail.begin(), sFail.end(), clip) != sFail.end() ||
                      MEDIA_FFMPEG({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mjpeg", out}) != 0;
    uint8_t info[KELD_PRM_PROXY_INFO_SIZE] = {};
    const uint32_t words[3] = {clip, fail ? 0 : kProxyMaterial + clip, format};
    memcpy(info, words, sizeof words);
    if (!fail) {
        CP_FSSPEC spec{};
        char url[OBJURL_SIZE] = {};
        if (FT_PATH_TO_SPEC(out.c_str(), &spec, 0) == 0 && CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, 0))
            memcpy(info + 12, url, strlen(url) + 1);
    }
    KELDACM_IMC_REPLY_EXT(m, fail ? KELDPRM_MSG_PROXY_NOT_MADE : KELDPRM_MSG_PROXY_MADE, info, sizeof info, 0, 1);
    return 1;
}

// What this station's clipboard received.
std::vector<std::string> sClipboard;
void clipboardText(const uint8_t *data, uint32_t size) { sClipboard.emplace_back(reinterpret_cast<const char *>(data), size); }

std::string readFile(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct PackServer : ContentServer {
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x75"));
        KELD_CONTENT_REGISTER();
        ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
        KELDBAM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_BATCH, gKELD_APPL_BATCH.engine.imcHook, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(CP_FOURCC("test"), catchEvents, 0, 0, 0, 0, 0);
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROXY, renderPeer, 0, 0, 0, 0, 1);
        sProxies = dir + "/proxies";
        mkdir(sProxies.c_str(), 0755);
        sReports.clear();
        sMessages.clear();
        sProxyClips.clear();
        sFail.clear();
        sClipboard.clear();
        gKELDCLM_UI.clipboardText = clipboardText;
        settle();
    }
    void TearDown() override
    {
        gKELD_APPL_BATCH = {};
        gKELDCLM_UI.clipboardText = nullptr;
        ContentServer::TearDown();
    }
    static uint32_t row(uint32_t base, uint32_t table, std::initializer_list<RowField> fields, uint32_t id = 0)
    {
        return putRow(gKELDACM_CLIENT, base, table, fields, id);
    }
    // The server's main log.
    std::string mainLog() const
    {
        std::string all;
        for (const auto &f : fs::directory_iterator(dir + "/server"))
            if (f.path().filename().string().rfind("Main Log_", 0) == 0) all += readFile(f.path().string());
        return all;
    }
    static std::string urlOf(const std::string &path, bool folder)
    {
        CP_FSSPEC spec{};
        EXPECT_EQ(FT_PATH_TO_SPEC(path.c_str(), &spec, folder ? 1 : 0), 0) << path;
        char url[OBJURL_SIZE] = {};
        EXPECT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&spec, url, folder ? 2 : 0));
        return url;
    }
    // A definition of these targets in the test's folder; its address.
    std::string definition(const std::string &targets, const std::string &name = "packager.xml")
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<packager><active>yes</active><targets>" << targets
                            << "</targets></packager>\n";
        return urlOf(path, false);
    }
    // A target of that name, its folder in the test's folder.
    std::string target(const char *name, const std::string &body)
    {
        const std::string folder = dir + "/out-" + name;
        mkdir(folder.c_str(), 0755);
        return std::string("<target><name>") + name + "</name><active>yes</active><folder>" + urlOf(folder, true) +
               "</folder>" + body + "</target>";
    }
    // A folder container onto a new folder; its id.
    uint32_t container(const char *name)
    {
        const std::string path = dir + "/" + name;
        mkdir(path.c_str(), 0755);
        const std::string url = urlOf(path, true);
        Bytes setup(DIR_SERVER_OBJECT_SETUP_SIZE, 0);
        DIR_SERVER_OBJECT_SETUP_INIT(setup.data(), DIR_SERVER_KIND_FOLDER);
        memcpy(&setup[DIR_SERVER_SETUP_FOLDER], url.c_str(), url.size());
        const uint16_t kind = KELDCOM_CONTAINER_KIND_FOLDER;
        return row(kContent, T("MCON"), {{T("NAME"), 0, name}, {T("KIND"), 0, nullptr, bam_test::bytes(kind)},
                                        {T("DATA"), 0, nullptr, setup}});
    }
    static uint32_t clip(const char *name) { return row(kContent, T("CLIP"), {{T("NAME"), 0, name}}); }
    // A material of the clip (its file written) in the container.
    uint32_t material(uint32_t clip, uint32_t box, const char *boxName, const char *file, const std::string &bytes)
    {
        std::ofstream(dir + "/" + boxName + "/" + file, std::ios::binary) << bytes;
        const uint32_t m = row(kContent, T("MEDI"), {{T("NAME"), 0, file}, {T("FNAM"), 0, file}, {T("MCON"), box},
                                                    {T("FLAV"), T("MooV")}, {T("MSTA"), 2}, {T("KIND"), 1}});
        row(kContent, T("COME"), {{T("CLIP"), clip}, {T("MEDI"), m}, {T("COMP"), 1}});
        return m;
    }
    // A property of a thing written on the server by a name that defines
    // it, or by its id.
    bool property(uint32_t clip, const char *name, uint32_t kind, const void *value, uint32_t size,
                  uint32_t thing = kClip, uint32_t id = 0)
    {
        static int32_t sStatus;
        sStatus = -1;
        if (!KELD_COM_PROP_SET_EXT(clip, thing, value, size, id, id ? nullptr : TEST_PSTR(name), 0,
                                   [](int32_t status, uint32_t, KELD_PROP_DATA *v, uint32_t) {
                                       sStatus = status;
                                       KELD_PROP_DATA_FREE(&v);
                                   },
                                   0, id ? 0 : KELD_COM_PROP_F_CREATE, kind))
            return false;
        return pump([] { return sStatus >= 0; }, 10) && sStatus == KELD_COM_PROP_WRITTEN;
    }
    // A script of one packager command on the clips, sent from this
    // station; true when it finished (and with what the station heard).
    bool runPackager(const std::string &url, const std::vector<uint32_t> &clips)
    {
        Bytes setup(KELDBAM_COMMAND_SETUP_SIZE, 0);
        memcpy(&setup[KELDBAM_SETUP_FIRST], url.c_str(), url.size());
        const uint32_t script = row(KELD_BAM_BASE_ID, KELDBAM_TABLE_IMPA, {{KELDBAM_F_NAME, 0, "Deliver"}});
        const uint16_t order = 1;
        row(KELD_BAM_BASE_ID, KELDBAM_TABLE_STEP,
            {{KELDBAM_F_NAME, script}, {KELDBAM_F_DESC, KELDBAM_CMD_PACKAGER},
             {KELDBAM_F_TO, 0, nullptr, bam_test::bytes(order)}, {KELDBAM_F_DATA, 0, nullptr, setup}});
        bam_test::addTrigger(gKELDACM_CLIENT, kDest, 900 + script, KELDBAM_EVENT_DROP, script);
        settle(0.3);
        sReports.clear();
        sMessages.clear();
        if (_KELDBAM_TRIGGER_SEND_TO(clips.data(), uint32_t(clips.size()), kClip, 900 + script, kDest, nullptr, 0, 0,
                                     nullptr) != 1)
            return false;
        return pump([] { return !sReports.empty() && sReports.back().kind == KELDBAM_REPORT_FINISHED; }, 40);
    }
    // The server knows the station's proxy formats (it asks every 10 s
    // until a render manager answers).
    bool formatsKnown()
    {
        return pump([&] { return mainLog().find("'Multi Proxy Format' list retrieved") != std::string::npos; }, 30);
    }
    static std::vector<uint32_t> messageIds()
    {
        std::vector<uint32_t> ids;
        for (const Message &m : sMessages) ids.push_back(m.id);
        return ids;
    }
    static std::string heard()
    {
        std::string s;
        for (const Message &m : sMessages) s += std::to_string(m.id) + " " + m.detail + "\n";
        for (const Report &r : sReports)
            s += "report " + std::to_string(r.kind) + " " + std::to_string(r.objectNo) + "/" +
                 std::to_string(r.objects) + " " + r.object + " | " + r.text + "\n";
        return s;
    }
    static bool heardId(uint32_t id)
    {
        return std::any_of(sMessages.begin(), sMessages.end(), [&](const Message &m) { return m.id == id; });
    }
    static bool scriptFailed(const std::string &why)
    {
        return std::any_of(sReports.begin(), sReports.end(), [&](const Report &r) {
            return r.kind == KELDBAM_REPORT_MESSAGE && r.text.find(why) != std::string::npos;
        });
    }
    // Whether the ids come in this order among those heard.
    static bool inOrder(const std::vector<uint32_t> &want)
    {
        const std::vector<uint32_t> ids = messageIds();
        auto at = ids.begin();
        for (uint32_t w : want) {
            at = std::find(at, ids.end(), w);
            if (at == ids.end()) return false;
            ++at;
        }
        return true;
    }
};


// A packager with an encoding profile, a material and an FTP destination
// delivers the proxy this station made and the clip's material to the
// FTP server, each named by its save-as template (a name that resolves
// to ".." keeps the file's own); the station hears the steps 1 to 5 of 5
// and the messages in the order of the run.
TEST_F(PackServer, AStationsPackagerDeliversItsEncodingAndMaterialByFtp)
{
    if (!MEDIA_TOOL_PRESENT("ffmpeg", "-version") || !MEDIA_TOOL_PRESENT("ffprobe", "-version"))
        GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(start());
    bam_test::FtpServer ftp(dir);
    ASSERT_NE(ftp.port, 0);
    ASSERT_TRUE(formatsKnown()) << mainLog();
    const uint32_t box = container("box");
    const uint32_t c = clip("Evening News");
    const std::string bytes(70000, 'k');
    material(c, box, "box", "news.mov", bytes);
    const std::string url = definition(target(
        "Web", "<content><encodingProfiles><format destinationID=\"1\"><name>Web</name><saveAs><name>%name%/x:C</name>"
               "<strip>C</strip><fileExtension>.mov</fileExtension></saveAs></format></encodingProfiles>"
               "<materials><material destinationID=\"1\"><saveAs><name>..</name></saveAs></material></materials></content>"
               "<transfer><destination ID=\"1\"><active>yes</active><objecturl>" +
                   ftp.url("[w=secret][p=in]") + "</objecturl></destination></transfer>"));
    ASSERT_TRUE(runPackager(url, {c})) << heard() << mainLog();
    EXPECT_FALSE(scriptFailed("Packager error")) << heard();
    EXPECT_TRUE(inOrder({KELD_BAM_PACK_SMES_MATERIALS_STARTED, KELD_BAM_PACK_SMES_MATERIAL_ONE,
                         KELD_BAM_PACK_SMES_MATERIAL_ALL, KELD_BAM_PACK_SMES_ENCODE_STARTED,
                         KELD_BAM_PACK_SMES_ENCODE_ONE, KELD_BAM_PACK_SMES_ENCODE_ALL, KELD_BAM_PACK_SMES_NO_MD,
                         KELD_BAM_PACK_SMES_XFER_STARTED, KELD_BAM_PACK_SMES_XFER_ALL, KELD_BAM_PACK_SMES_DONE}))
        << heard();
    EXPECT_EQ(sProxyClips, (std::vector<uint32_t>{c}));
    // The steps, each of 5, named.
    std::vector<std::string> steps;
    for (const Report &r : sReports)
        if (r.kind == KELDBAM_REPORT_OBJECT) {
            EXPECT_EQ(r.objects, KELD_BAM_PACK_STEPS);
            steps.push_back(std::to_string(r.objectNo) + " " + r.object);
        }
    EXPECT_EQ(steps, (std::vector<std::string>{"1 Initializing", "2 Gathering materials", "3 Rendering",
                                               "4 Creating metadata", "5 Transfering files"}))
        << heard();
    EXPECT_TRUE(readFile(ftp.root + "/in/news.mov") == bytes) << "the material's bytes";
    EXPECT_TRUE(heardId(KELD_BAM_PACK_SMES_NAME_RESOLVED)) << heard();
    const std::string encoded = ftp.root + "/in/Evening News_x_.mov";
    std::string frames;
    MEDIA_RUN({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
               "stream=nb_read_frames", "-of", "csv=p=0", encoded},
              &frames);
    EXPECT_EQ(frames, "25") << heard();
}

// The targets' criteria read the clips' properties on the server: a
// target no clip meets ends the run with 54 and sends nothing; "not" on a
// property one clip lacks keeps only the other, whose material goes
// straight to the transfer (65, then 68).
TEST_F(PackServer, CriteriaPickTheClipsAndEveryEndIsReported)
{
    ASSERT_NO_FATAL_FAILURE(start());
    bam_test::FtpServer ftp(dir);
    ASSERT_NE(ftp.port, 0);
    ASSERT_TRUE(formatsKnown()) << mainLog();
    const uint32_t box = container("box");
    const uint32_t rated = clip("Rated"), plain = clip("Plain");
    material(rated, box, "box", "rated.mov", "rated bytes");
    material(plain, box, "box", "plain.mov", "plain bytes");
    const uint32_t three = 3;
    ASSERT_TRUE(property(rated, "Rating", T("UL  "), &three, sizeof three)) << mainLog();
    const std::string delivery = "<transfer><destination ID=\"1\"><active>yes</active><objecturl>" +
                                 ftp.url("[w=secret][p=in]") + "</objecturl></destination></transfer>";
    const auto criterion = [](const char *key, const char *value) {
        return std::string("<criteria><property><name>rating</name><key>") + key + "</key><value>" + value +
               "</value></property></criteria>";
    };
    const std::string materials = "<content><materials><material destinationID=\"1\"/></materials></content>";

    ASSERT_TRUE(runPackager(definition(target("None", criterion("greater", "9") + materials + delivery), "none.xml"),
                            {rated, plain}))
        << heard();
    EXPECT_FALSE(scriptFailed("Packager error")) << heard();
    EXPECT_EQ(messageIds(), (std::vector<uint32_t>{KELD_BAM_PACK_SMES_NOTHING_MET})) << heard();

    ASSERT_TRUE(runPackager(definition(target("Rated", criterion("not", "5") + materials + delivery), "rated.xml"),
                            {rated, plain}))
        << heard();
    EXPECT_FALSE(scriptFailed("Packager error")) << heard();
    EXPECT_TRUE(inOrder({KELD_BAM_PACK_SMES_MATERIALS_STARTED, KELD_BAM_PACK_SMES_MATERIAL_ALL,
                         KELD_BAM_PACK_SMES_NO_ENCODE, KELD_BAM_PACK_SMES_NO_MD, KELD_BAM_PACK_SMES_XFER_STARTED,
                         KELD_BAM_PACK_SMES_XFER_ALL, KELD_BAM_PACK_SMES_DONE}))
        << heard();
    EXPECT_EQ(readFile(ftp.root + "/in/rated.mov"), "rated bytes");
    EXPECT_FALSE(fs::exists(ftp.root + "/in/plain.mov")) << "a clip without the property fails even \"not\"";

}

// A target's metadata files filled from its templates on the server: an
// XML file (its macros from the clip's name, duration and properties, the
// clip's name escaped) stays in the target's folder and goes to this
// station's clipboard; a CSV file goes by FTP.
TEST_F(PackServer, MetadataFilesReachTheFolderTheClipboardAndFtp)
{
    if (!MEDIA_TOOL_PRESENT("xmllint", "--version")) GTEST_SKIP() << "xmllint missing";
    ASSERT_NO_FATAL_FAILURE(start());
    bam_test::FtpServer ftp(dir);
    ASSERT_NE(ftp.port, 0);
    ASSERT_TRUE(formatsKnown()) << mainLog();
    CPD hour{};
    hour.hours = 1;
    hour.minutes = 2;
    hour.seconds = 3;
    hour.frames = 4;
    CPD minute{};
    minute.minutes = 1;
    const uint32_t c = row(kContent, T("CLIP"), {{T("NAME"), 0, "News <&> Night"}, {T("DURA"), 0, nullptr, bam_test::bytes(hour)},
                                                {T("OFFS"), 0, nullptr, bam_test::bytes(minute)}, {T("TO  "), 25}});
    const std::string longName(60, 'L');
    const uint32_t big = clip(longName.c_str());
    const uint8_t yes = 1;
    ASSERT_TRUE(property(c, "Approved", T("BOOL"), &yes, 1)) << mainLog();
    // The clip's origin on its tape, and the visual settings of its proxy.
    uint8_t origin[KELD_PROP_MORI_SIZE] = {};
    origin[KELD_PROP_MORI_IN] = 10;
    ASSERT_TRUE(property(c, nullptr, T("MORI"), origin, sizeof origin, kClip, T("MORI"))) << mainLog();
    const uint32_t proxy = row(kContent, T("MEDI"), {{T("NAME"), 0, "web.mov"}, {T("FNAM"), 0, "web.mov"},
                                                    {T("STYP"), kWebFormat}, {T("MSTA"), 2}});
    row(kContent, T("COME"), {{T("CLIP"), c}, {T("MEDI"), proxy}, {T("COMP"), 1}});
    KELD_VISUAL_SETTINGS vs{};
    vs.width = 720;
    vs.height = 576;
    vs.aspectH = 4;
    vs.aspectV = 3;
    uint8_t visual[KELD_VISUAL_SETTINGS_SIZE] = {};
    KELD_VISUAL_SETTINGS_WRITE(&vs, visual);
    ASSERT_TRUE(property(proxy, nullptr, T("VISE"), visual, sizeof visual, CP_FOURCC("mate"), T("VISS"))) << mainLog();
    // Two markers of the clip, out of their time order.
    const SMPTERec later{0, 0, 2, 0}, sooner{0, 0, 1, 0};
    ASSERT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(c, &later, KELD_MARKER_TYPE_USER, 1, TEST_PSTR("Save"), 0, nullptr), 1);
    ASSERT_EQ(KELD_COM_MARKER_QUICK_ITEM_ADD(c, &sooner, KELD_MARKER_TYPE_USER, 3, TEST_PSTR("Goal"), 0, nullptr), 1);
    ASSERT_TRUE(pump([&] { return where(gKELDACM_CLIENT, kContent, T("MARK"), T("CLIP"), c).size() == 2; }, 10));
    // Three sub-clips sharing the proxy, made out of their FROM order.
    uint32_t earlyClip = 0;
    for (const auto &[name, from] : {std::pair{"Late", 500u}, std::pair{"Early", 100u}, std::pair{"Middle", 300u}}) {
        const uint32_t sub = row(kContent, T("CLIP"), {{T("NAME"), 0, name}, {T("FROM"), from}, {T("FLAG"), 0x200u}});
        row(kContent, T("COME"), {{T("CLIP"), sub}, {T("MEDI"), proxy}, {T("COMP"), 1}});
        if (from == 100u) earlyClip = sub;
    }
    const std::string url = definition(target(
        "Meta",
        "<metaData><xmlFile destinationID=\"2\"><fileNamePreFix>ab</fileNamePreFix><fileNameUnique>yes"
        "</fileNameUnique><fileContent version=\"1.0\" encoding=\"UTF-8\">"
        "<clip name=\"%name%\" id=\"%id 'Web'%\"><out>%TCOut, -1%</out><tape>%sourceTCIn%</tape>"
        "<size>%visualSettings 'Web::sxn'%</size><approved>%property 'Approved::no,yes'%</approved>"
        "<missing>%property 'Nothing', isNull('none')%</missing><seconds>%duration 'inSeconds'%</seconds>"
        "<subs/><subs/><marks/></clip></fileContent>"
        "<markerTemplate elementName=\"marks\"><mark n=\"%name%\" r=\"%rating '*'%\" at=\"%timecode%\"><marks/><subs/>"
        "</mark>"
        "</markerTemplate>"
        "<subClipTemplate elementName=\"subs\"><sub i=\"%subClipIndex%\" n=\"%name%\" at=\"%TCIn%\"/></subClipTemplate>"
        "</xmlFile>"
        "<csvFile destinationID=\"1\"><fileContent><rows><row><column>%name%</column><column>a, b</column></row>"
        "</rows></fileContent></csvFile></metaData>"
        "<transfer><destination ID=\"1\"><active>yes</active><objecturl>" +
            ftp.url("[w=secret][p=in]") +
            "</objecturl></destination><returnToSender ID=\"2\"><active>yes</active><command>clipboard</command>"
            "</returnToSender></transfer>"));
    ASSERT_TRUE(runPackager(url, {c, big, earlyClip})) << heard() << mainLog();
    EXPECT_FALSE(scriptFailed("Packager error")) << heard();
    EXPECT_TRUE(inOrder({KELD_BAM_PACK_SMES_NO_MATERIALS, KELD_BAM_PACK_SMES_NO_ENCODE, KELD_BAM_PACK_SMES_MD_STARTED,
                         KELD_BAM_PACK_SMES_MD_ONE, KELD_BAM_PACK_SMES_MD_ONE, KELD_BAM_PACK_SMES_MD_ALL,
                         KELD_BAM_PACK_SMES_XFER_STARTED, KELD_BAM_PACK_SMES_XFER_ALL, KELD_BAM_PACK_SMES_DONE}))
        << heard();
    // Prefix, name, unique suffix ("-" and 8 digits) and extension, the
    // name cut so that the whole stays within 63.
    std::string xml, cut, sub;
    for (const auto &f : fs::directory_iterator(dir + "/out-Meta")) {
        const std::string name = f.path().filename().string();
        if (name.rfind("abNews <&> Night-", 0) == 0) xml = f.path().string();
        if (name.rfind("abLLL", 0) == 0) cut = name;
        if (name.rfind("abEarly-", 0) == 0) sub = readFile(f.path().string());
    }
    ASSERT_FALSE(xml.empty()) << heard();
    EXPECT_EQ(xml.size() - xml.rfind('/') - 1, std::string("abNews <&> Night-12345678.xml").size());
    EXPECT_EQ(cut.size(), 63u) << cut;
    EXPECT_EQ(cut.find(std::string(48, 'L')), 2u) << cut;
    EXPECT_EQ(MEDIA_RUN({"xmllint", "--noout", xml}), 0);
    const std::string text = readFile(xml);
    EXPECT_NE(text.find("encoding=\"UTF-8\""), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"News &lt;&amp;&gt; Night\""), std::string::npos) << text;
    EXPECT_NE(text.find("<approved>yes</approved>"), std::string::npos) << text;
    EXPECT_NE(text.find("<missing>none</missing>"), std::string::npos) << text;
    EXPECT_NE(text.find("<seconds>3723</seconds>"), std::string::npos) << text;
    EXPECT_NE(text.find("<out>00:00:58:24</out>"), std::string::npos) << text;
    EXPECT_NE(text.find("<tape>10:00:00:00</tape>"), std::string::npos) << text;
    // One copy a sub-clip by FROM; the second placeholder stays as it is.
    const size_t early = text.find("<sub i=\"0\" n=\"Early\" at=\"00:00:04:00\"/>"),
                 middle = text.find("<sub i=\"1\" n=\"Middle\""), late = text.find("<sub i=\"2\" n=\"Late\"");
    EXPECT_TRUE(early != std::string::npos && middle != std::string::npos && late != std::string::npos) << text;
    EXPECT_TRUE(early < middle && middle < late) << text;
    EXPECT_EQ(text.find("<subs/>"), text.rfind("<subs/>")) << text;
    EXPECT_NE(text.find("<subs/>"), std::string::npos) << text;
    // One copy a marker in time order (on the tape's time code); a marker
    // or sub-clip placeholder inside a copy goes.
    const size_t goal = text.find("<mark n=\"Goal\" r=\"***\" at=\"10:00:01:00\"/>"),
                 save = text.find("<mark n=\"Save\" r=\"*\" at=\"10:00:02:00\"/>");
    EXPECT_TRUE(goal != std::string::npos && save != std::string::npos && goal < save) << text;
    EXPECT_EQ(text.find("<marks"), std::string::npos) << text;
    EXPECT_NE(text.find("<size>720x576</size>"), std::string::npos) << text;
    char id[32];
    snprintf(id, sizeof id, "id=\"%08x-%08x\"", c, proxy);
    EXPECT_NE(text.find(id), std::string::npos) << text;
    // A clip that is itself a sub-clip loses its sub-clip placeholders.
    EXPECT_NE(sub.find("name=\"Early\""), std::string::npos) << sub;
    EXPECT_EQ(sub.find("<sub"), std::string::npos) << sub;
    ASSERT_TRUE(pump([] { return sClipboard.size() == 3; }, 10)) << heard();
    // Contents go to the head of the transfer queue: in any order.
    EXPECT_NE(std::find(sClipboard.begin(), sClipboard.end(), text), sClipboard.end());
    EXPECT_NE(std::find(sClipboard.begin(), sClipboard.end(), sub), sClipboard.end());
    EXPECT_EQ(readFile(ftp.root + "/in/News <&> Night.txt"), "News <&> Night,\"a, b\"\r");
}

}  // namespace bampkrun_server_test
