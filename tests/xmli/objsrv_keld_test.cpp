// objsrv_keld_test.cpp -- the object-service engine in a real server (keld
// with the content, access and resource bits): python3 clients on the
// server's own XML gateway, and stations that send the engine's messages
// over their pipes. Outside servers, keys, clips and project items are
// written by an Administrator's station through remote cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/pypeer.h"
#include "content/comids.h"
#include "content/content_server.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "prem_world.h"
#include "xmli/objsrv.h"
#include "batch/bamdb.h"

namespace {

constexpr uint32_t kSERV = CP_FOURCC("SERV"), kTHID = CP_FOURCC("THID"), kCLIP = CP_FOURCC("CLIP"),
                   kPROJ = CP_FOURCC("PROJ"), kPRIT = CP_FOURCC("PRIT"), kMCON = CP_FOURCC("MCON"),
                   kMEDI = CP_FOURCC("MEDI"), kCOME = CP_FOURCC("COME"), kCMAP = CP_FOURCC("CMAP");
enum : uint32_t {
    fName = CP_FOURCC("NAME"), fData = CP_FOURCC("DATA"), fServ = CP_FOURCC("SERV"), fFlav = CP_FOURCC("FLAV"),
    fId = CP_FOURCC("ID  "), fText = CP_FOURCC("TEXT"), fDirty = CP_FOURCC("BOOL"), fDeleted = CP_FOURCC("FREE"),
    fCounter = CP_FOURCC("TO  "), fProj = CP_FOURCC("PROJ"), fClip = CP_FOURCC("CLIP"), fOrder = CP_FOURCC("IDXx"),
    fMcon = CP_FOURCC("MCON"), fType = CP_FOURCC("TYPE"), fFnam = CP_FOURCC("FNAM"), fKind = CP_FOURCC("KIND"),
    fMsta = CP_FOURCC("MSTA"), fFlag = CP_FOURCC("FLAG"), fMedi = CP_FOURCC("MEDI"),
};
const std::string kPremStart("<prem>\n\0", 8), kPremEnd("</prem>\n\0", 9);

using PremField = ContentServer::RowField;

// What the engine sent a station: (code, message in wire form).
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> gPremHeard;

void premStationData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (type >= KELD_PREM_C_OPEN && type <= KELD_PREM_C_STATUS) {
        const auto *p = static_cast<const uint8_t *>(data);
        gPremHeard.push_back({type, std::vector<uint8_t>(p, p + (data ? size : 0))});
        MEM_DISPOSE_PTR(&data);
        return;
    }
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}

// A server's settings block: kind, options, then nothing else.
std::vector<uint8_t> premSettings(uint16_t kind, uint8_t options)
{
    std::vector<uint8_t> d(KELD_PREM_SERV_DATA_SIZE, 0);
    CORE_PUT_BE16(d.data(), kind);
    d[4] = options;
    return d;
}

struct PremEngine : ContentServer {
    uint16_t xmlPort = 0;
    CLS_CLIENT *admin = nullptr;
    uint32_t news = 0, strict = 0;   // the servers' ids
    const char *serverMask = "0x31";
    std::vector<TEST_PY_PEER *> peers;
    std::vector<pid_t> workstations;

    void SetUp() override
    {
        ContentServer::SetUp();
        gPremHeard.clear();
        xmlPort = KELD_TEST_FREE_PORT();
        ASSERT_NO_FATAL_FAILURE(begin(serverMask, {"--xml-port", std::to_string(xmlPort)}));
        ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(xmlPort); }, 30));
        admin = station("Administrator", adminPassword(), premStationData);
        ASSERT_NE(admin, nullptr);
        news = put(KELD_EVM_BASE_ID, kSERV, {{fName, 0, "news"}, {fData, 0, nullptr, premSettings(4, 0x01)}});
        strict = put(KELD_EVM_BASE_ID, kSERV, {{fName, 0, "strict"}, {fData, 0, nullptr, premSettings(4, 0x02)}});
    }
    void TearDown() override
    {
        for (TEST_PY_PEER *p : peers) delete p;
        peers.clear();
        for (pid_t pid : workstations) KELD_TEST_STOP(pid);
        workstations.clear();
        ContentServer::TearDown();
    }

    // A record written on the server through the Administrator's station; its id.
    uint32_t put(uint32_t base, uint32_t table, std::initializer_list<PremField> fields, uint32_t id = 0)
    {
        return putRow(admin, base, table, fields, id);
    }
    // The key texts of the content base's thing keys.
    std::vector<std::string> keyTexts()
    {
        std::vector<std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kTHID, admin, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint8_t t[256] = {};
            NTM_CURS_FIELD_GET(c, 0, fText, i, t, sizeof t);
            out.push_back(PREM_TEXT(t));
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    bool exists(uint32_t table, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, table, admin, id, NTM_CURS_F_RAW);
        const bool there = c && NTM_CURS_RECORD_COUNT(c, 0) == 1;
        if (c) NTM_CURS_DISPOSE(&c);
        return there;
    }

    // A python3 client on the server's gateway, logged on as `user` (none:
    // not logged on), or on the gateway at `at`.
    TEST_PY_PEER *peer(uint16_t at = 0, const char *user = "Administrator")
    {
        peers.push_back(new TEST_PY_PEER("../xmli/prem_client.py", {std::to_string(at ? at : xmlPort)}));
        if (!at && user) logon(peers.back(), user, user == std::string("Administrator") ? adminPassword() : user);
        return peers.back();
    }
    // The gateway's logon; the user id it answered (0 refused).
    uint32_t logon(TEST_PY_PEER *p, const std::string &user, const std::string &password)
    {
        send(p, PREM_XML_LOGON_DOC(user, 90));
        const std::string challenge = recvUntil(p, "<reply type=\"logon\" cmdref=\"90\">");
        send(p, PREM_XML_PROOF_DOC(challenge, user, password, 91));
        const std::string proved = recvUntil(p, "<reply type=\"proof\" cmdref=\"91\">");
        return uint32_t(strtoul(PREM_XML_FIELD(proved, "keldid").c_str(), nullptr, 16));
    }
    // A workstation process (the client user interface alone) whose
    // gateway listens at the port it answers and reaches the server.
    uint16_t workstation(const char *name)
    {
        const std::string folder = dir + "/" + name;
        KELD_TEST_WRITE_SETUP(folder, 0, port);
        const uint16_t at = KELD_TEST_FREE_PORT();
        workstations.push_back(KELD_TEST_START(folder, folder + ".err", {"--mask", "2", "--xml-port", std::to_string(at)}));
        EXPECT_GT(workstations.back(), 0);
        EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(at); }, 30)) << name << "'s gateway";
        return at;
    }
    void send(TEST_PY_PEER *p, const std::string &text)
    {
        p->send(("send " + TEST_HEX(text) + "\n").c_str());
        ASSERT_EQ(p->line(30, [&] { settle(0.01); }), "sent");
    }
    // Bursts until their text holds `needle` (the gateway may put several
    // messages in one burst), as one text without NULs.
    std::string recvUntil(TEST_PY_PEER *p, const std::string &needle)
    {
        std::string all;
        for (int i = 0; i < 8 && all.find(needle) == std::string::npos && !HasFailure(); i++) all += recv(p, 1);
        return all;
    }
    // The next n bursts, as one text without NULs.
    std::string recv(TEST_PY_PEER *p, int n)
    {
        p->send(("recv " + std::to_string(n) + "\n").c_str());
        const std::string line = p->line(60, [&] { settle(0.01); });
        EXPECT_EQ(line.substr(0, 4), "got ") << line.substr(0, 400);
        std::string plain;
        for (char ch : line.substr(0, 4) == "got " ? TEST_UNHEX(line.substr(4)) : "")
            if (ch) plain += ch;
        return plain;
    }

    // A message to the engine over a station's pipe; the engine's answers
    // come to gPremHeard.
    static void sendTo(CLS_CLIENT *c, uint32_t code, const PREM_WIRE &w)
    {
        ASSERT_TRUE(CLS_CLIENT_SEND(c, w.b.data(), code, uint32_t(w.b.size())));
    }
    PREM_WIRE open(const char *name, uint32_t ref)
    {
        PREM_WIRE w(ref);
        KELD_PREM_OPEN_REC o{};
        STR_C2P(name, o.name);
        return w.rec(o, KELD_PREM_OPEN_SWIXEL);
    }
    // Waits for the answer to the command reference; its objects (host order).
    std::vector<KELD_PREM_OBJECT> answer(uint32_t code, uint32_t ref, bool *empty = nullptr)
    {
        std::vector<KELD_PREM_OBJECT> out;
        size_t at = 0;
        const bool got = pump([&] {
            for (; at < gPremHeard.size(); at++) {
                const auto &[c, b] = gPremHeard[at];
                if (c != code || b.size() < KELD_PREM_HEADER_SIZE || CORE_GET_BE32(b.data()) != ref) continue;
                for (size_t o = KELD_PREM_HEADER_SIZE; b.size() - o >= sizeof(KELD_PREM_OBJECT); o += sizeof(KELD_PREM_OBJECT)) {
                    KELD_PREM_OBJECT r;
                    memcpy(&r, b.data() + o, sizeof r);
                    KELD_PREM_OBJECT_SWIXEL(&r);
                    out.push_back(r);
                }
                if (empty) *empty = b.size() == KELD_PREM_HEADER_SIZE;
                return true;
            }
            return false;
        }, 20);
        EXPECT_TRUE(got) << "no answer " << ref;
        return out;
    }
};

std::string premDoc(const char *type, uint32_t ref, const std::string &fields)
{
    const std::string element = std::string(type) == "open" ? "server" : "object";
    return "<prem><command type=\"" + std::string(type) + "\" cmdref=\"" + std::to_string(ref) + "\"><" + element +
           ">" + fields + "</" + element + "></command></prem>";
}

size_t premAt(const std::string &s, const std::string &what) { return s.find(what); }

}  // namespace

// A server's settings as far as they go: a short block, and a property
// count that runs past the block's end.
TEST(PremEngineSettings, ReadAsFarAsTheBlockGoes)
{
    std::vector<uint8_t> b = premSettings(4, 0x09);
    CORE_PUT_BE16(&b[6], 2);
    CORE_PUT_BE32(&b[8], 0x11223344);
    CORE_PUT_BE32(&b[16], 0xFFFFFFFF);
    CORE_PUT_BE32(&b[20], 7);
    struct Case {
        size_t size;
        uint16_t kind;
        uint8_t options;
        uint32_t channel;
        size_t props;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {2, 4, 0, 0, 0}, {12, 4, 0x09, 0x11223344, 0}, {26, 4, 0x09, 0x11223344, 1},
        {KELD_PREM_SERV_DATA_SIZE, 4, 0x09, 0x11223344, KELD_PREM_MAX_PROPS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const KELD_PREM_SRV_SETTINGS s = KELD_PREM_SRV_SETTINGS_READ(b.data(), c.size);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.options, c.options);
        EXPECT_EQ(s.channel, c.channel);
        ASSERT_EQ(s.props.size(), c.props);
        if (c.props) {
            EXPECT_EQ(s.props[0], 7u);
        }
    }
}

// An unknown server gets an empty open and nothing else; an open tells of
// the server's deleted keys (dropping those without a counter, keeping the
// others for every later open), then of its dirty ones; a new object and a
// changed key reach both clients of the server.
TEST_F(PremEngine, OpenSynchronisesThenBothClientsHearChanges)
{
    const uint32_t clip = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "Clip A"}});
    put(KELD_COM_BASE_ID, kTHID, {{fServ, news, nullptr}, {fFlav, KELD_PREM_T_CLIP, nullptr}, {fId, clip, nullptr},
                                  {fText, 0, "dirty-a"}, {fDirty, 1, nullptr}});
    put(KELD_COM_BASE_ID, kTHID, {{fServ, news, nullptr}, {fFlav, KELD_PREM_T_CLIP, nullptr}, {fId, 999, nullptr},
                                  {fText, 0, "gone-kept"}, {fDeleted, 1, nullptr}, {fCounter, 1, nullptr}});
    put(KELD_COM_BASE_ID, kTHID, {{fServ, news, nullptr}, {fFlav, KELD_PREM_T_CLIP, nullptr}, {fId, 998, nullptr},
                                  {fText, 0, "gone"}, {fDeleted, 1, nullptr}});

    TEST_PY_PEER *one = peer();
    send(one, premDoc("open", 0, "<name>nosuch</name>"));
    EXPECT_EQ(recv(one, 1), "<prem>\n\t<reply type=\"open\" />\n</prem>\n");

    send(one, premDoc("open", 0, "<name>news</name>"));
    const std::string first = recvUntil(one, "<event type=\"mod\">");
    const size_t opened = premAt(first, "<reply type=\"open\">"), kept = premAt(first, "<key>gone-kept</key>"),
                 gone = premAt(first, "<key>gone</key>"), dirty = premAt(first, "<event type=\"mod\">");
    ASSERT_EQ(opened, first.find("<reply")) << "no events for a server nobody has\n" << first;
    ASSERT_NE(kept, std::string::npos) << first;
    ASSERT_NE(gone, std::string::npos) << first;
    ASSERT_NE(dirty, std::string::npos) << first;
    EXPECT_LT(opened, kept);
    EXPECT_LT(std::max(kept, gone), dirty) << "deleted keys first, then dirty ones";
    EXPECT_NE(first.find("<name>Clip A</name>", dirty), std::string::npos) << first;

    const std::vector<std::string> keys = keyTexts();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "gone"), 0) << "a deleted key without a counter goes";
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "gone-kept"), 1);

    TEST_PY_PEER *two = peer();
    send(two, premDoc("open", 0, "<name>news</name>"));
    send(two, premDoc("list", 6, "<type>clip</type>"));
    const std::string second = recvUntil(two, "<reply type=\"list\" cmdref=\"6\"");
    EXPECT_NE(second.find("<key>gone-kept</key>"), std::string::npos) << second;
    EXPECT_EQ(second.find("<event type=\"mod\">"), std::string::npos) << "the dirty key was cleared\n" << second;
    EXPECT_NE(second.find("<key>dirty-a</key>"), std::string::npos) << "the keyed list\n" << second;

    // A put with an empty name: the clip is named after its key; both hear it.
    send(one, premDoc("put", 7, "<key>new-1</key><type>clip</type><name></name>"));
    const std::string put1 = recvUntil(one, "<event type=\"new\">");
    EXPECT_NE(put1.find("<reply type=\"put\" cmdref=\"7\">"), std::string::npos) << put1;
    EXPECT_NE(put1.find("<name>new-1</name>"), std::string::npos) << put1;
    EXPECT_NE(put1.find("<mediastatus>Not Ready</mediastatus>"), std::string::npos) << "a newsroom's new clip\n" << put1;
    EXPECT_NE(put1.find("<event type=\"new\">"), std::string::npos) << put1;
    const std::string put2 = recvUntil(two, "<event type=\"new\">");
    EXPECT_NE(put2.find("<event type=\"new\">"), std::string::npos) << put2;
    EXPECT_NE(put2.find("<key>new-1</key>"), std::string::npos) << put2;

    // A key someone else marks dirty: a mod event to both.
    const uint32_t row = put(KELD_COM_BASE_ID, kTHID, {{fServ, news, nullptr}, {fFlav, KELD_PREM_T_CLIP, nullptr},
                                                      {fId, clip, nullptr}, {fText, 0, "dirty-b"}});
    put(KELD_COM_BASE_ID, kTHID, {{fDirty, 1, nullptr}}, row);
    // (The new clip's own changes may be heard first.)
    for (TEST_PY_PEER *p : {one, two}) {
        const std::string mod = recvUntil(p, "<key>dirty-b</key>");
        const size_t key = mod.find("<key>dirty-b</key>");
        ASSERT_NE(key, std::string::npos) << mod;
        EXPECT_NE(mod.rfind("<event type=\"mod\">", key), std::string::npos) << mod;
        EXPECT_EQ(mod.rfind("<event type=\"mod\">", key), mod.rfind("<event type=", key)) << "in a mod event\n" << mod;
    }

    // A get of the clip: one media path per distinct file of a mapped
    // container, before the object.
    const uint32_t store = put(KELD_COM_BASE_ID, kMCON, {{fName, 0, "store"}});
    put(KELD_EVM_BASE_ID, kCMAP, {{fServ, news, nullptr}, {fMcon, store, nullptr}, {fData, 0, "http://media/"},
                                  {fType, 0, "video"}});
    struct MaterialCase {
        const char *file;
        uint32_t container, kind, status, flags;
    };
    const MaterialCase materials[] = {
        {"a b.mov", store, 1, 2, 0},       // sent
        {"a b.mov", store, 1, 2, 0},       // the same file again: not sent
        {"c.mov", store, 1, 2, 0},         // sent
        {"d.mov", store, 1, 2, 0x2},       // a flag that hides it
        {"e.mov", store, 1, 3, 0},         // not ready
        {"f.mov", store + 1, 1, 2, 0},     // not a mapped container
    };
    for (const MaterialCase &m : materials) {
        const uint32_t id = put(KELD_COM_BASE_ID, kMEDI, {{fFnam, 0, m.file}, {fMcon, m.container, nullptr},
                                                         {fKind, m.kind, nullptr}, {fMsta, m.status, nullptr},
                                                         {fFlag, m.flags, nullptr}});
        put(KELD_COM_BASE_ID, kCOME, {{fClip, clip, nullptr}, {fMedi, id, nullptr}});
    }
    send(one, premDoc("get", 9, "<key>dirty-a</key>"));
    const std::string get = recvUntil(one, "<reply type=\"get\" cmdref=\"9\">");
    const size_t object = get.find("<reply type=\"get\" cmdref=\"9\">");
    ASSERT_NE(object, std::string::npos) << get;
    const std::string before = get.substr(0, object);
    EXPECT_NE(before.find("<path>http://media/a%20b.mov</path>"), std::string::npos) << get;
    EXPECT_NE(before.find("<path>http://media/c.mov</path>"), std::string::npos) << get;
    size_t paths = 0;
    for (size_t at = before.find("<path>"); at != std::string::npos; at = before.find("<path>", at + 1)) paths++;
    EXPECT_EQ(paths, 2u) << get;
}

// The server's own gateway opens nothing for a peer that proved no user,
// nor after a refused proof: its open is refused aloud and its put makes
// nothing; the Administrator's proof opens it. (The refused proof is a
// name nobody has: the Administrator's own next challenge would wait.)
TEST_F(PremEngine, TheServersGatewayServesOnlyAProvedUser)
{
    TEST_PY_PEER *p = peer(0, nullptr);
    for (const bool tried : {false, true}) {
        SCOPED_TRACE(tried);
        if (tried) {
            EXPECT_EQ(logon(p, "intruder", "guess"), 0u);
        }
        send(p, premDoc("open", 1, "<name>news</name>"));
        EXPECT_NE(recvUntil(p, "cmdref=\"1\"").find("<reply type=\"open\" cmdref=\"1\" refused=\"no user proved\" />"),
                  std::string::npos);
        send(p, premDoc("put", 2, "<key>intruder</key><type>clip</type><name>x</name>"));
    }
    TEST_PY_PEER *admin = peer();
    send(admin, premDoc("open", 0, "<name>news</name>"));
    EXPECT_NE(recv(admin, 1).find("<name>news</name>"), std::string::npos);
    const std::vector<std::string> keys = keyTexts();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "intruder"), 0);
}

// Over a station's pipe: an application that did not register gets
// nothing; a registered one that proved nobody reads but may not write;
// the Administrator's puts, lists and deletes follow the server's settings.
TEST_F(PremEngine, StationRequestsFollowRegistrationRightsAndSettings)
{
    // Not registered: the open is not the engine's.
    CLS_ADR adr = PREM_LOOPBACK(port);
    CLS_CLIENT *raw = CLS_CLIENT_INIT(premStationData, nullptr, nullptr, 0);
    ASSERT_NE(raw, nullptr);
    stations.push_back(raw);
    ASSERT_TRUE(CLS_CLIENT_OPEN(raw, &adr));
    sendTo(raw, KELD_PREM_C_OPEN, open("news", 1));
    settle(1);
    EXPECT_TRUE(gPremHeard.empty());

    // Registered, nobody proved: reads yes, writes no.
    CLS_CLIENT *guest = station(nullptr, "", premStationData);
    ASSERT_NE(guest, nullptr);
    sendTo(guest, KELD_PREM_C_OPEN, open("news", 2));
    bool empty = true;
    answer(KELD_PREM_C_OPEN, 2, &empty);
    EXPECT_FALSE(empty) << "accepted";
    sendTo(guest, KELD_PREM_C_PUT, PREM_WIRE(3).object(PREM_OBJECT(KELD_PREM_T_PROJECT, 0, "p-guest", "x")));
    EXPECT_TRUE(answer(KELD_PREM_C_PUT, 3, &empty).empty());
    EXPECT_TRUE(empty);

    // The Administrator on the strict server: kind 4 without 0x01, projects kept.
    sendTo(admin, KELD_PREM_C_OPEN, open("strict", 4));
    answer(KELD_PREM_C_OPEN, 4);
    sendTo(admin, KELD_PREM_C_PUT, PREM_WIRE(5).object(PREM_OBJECT(KELD_PREM_T_PROJECT, 0, "p1", "")));
    std::vector<KELD_PREM_OBJECT> got = answer(KELD_PREM_C_PUT, 5);
    ASSERT_EQ(got.size(), 1u);
    const uint32_t project = got[0].id;
    EXPECT_NE(project, 0u);
    EXPECT_EQ(PREM_TEXT(got[0].name), "p1");
    EXPECT_NE(got[0].parentBin, 0u) << "a root bin";

    KELD_PREM_OBJECT keyed = PREM_OBJECT(KELD_PREM_T_PROJECT, 0, "p1", "Renamed");
    keyed.keyedOnly = 1;
    sendTo(admin, KELD_PREM_C_PUT, PREM_WIRE(6).object(keyed));
    got = answer(KELD_PREM_C_PUT, 6);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, project);
    EXPECT_EQ(PREM_TEXT(got[0].name), "p1") << "keyed-only: left unchanged";

    struct ClipCase {
        const char *what, *key;
        uint32_t flags, mask;
        bool made;
    };
    const ClipCase clips[] = {
        {"no media-not-ready request", "c-plain", 0, 0, false},
        {"flags without the mask", "c-half", 4, 0, false},
        {"the request", "c1", 4, 4, true},
        {"the request again", "c2", 4, 4, true},
    };
    uint32_t ref = 10, ids[2] = {};
    int made = 0;
    for (const ClipCase &c : clips) {
        SCOPED_TRACE(c.what);
        KELD_PREM_OBJECT o = PREM_OBJECT(KELD_PREM_T_CLIP, 0, c.key, c.key, c.flags);
        o.flagMask = c.mask;
        gPremHeard.clear();
        sendTo(admin, KELD_PREM_C_PUT, PREM_WIRE(++ref).object(o));
        got = answer(KELD_PREM_C_PUT, ref);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id != 0, c.made);
        if (c.made) {
            EXPECT_TRUE(got[0].flags & KELD_PREM_OBJ_F_MEDIA_NOT_READY);
            ids[made++] = got[0].id;
        }
    }

    // Links: a position past the end appends; one at a taken position goes
    // before the item there. The list gives them in order, with slug and
    // channel, then the empty end.
    struct LinkCase {
        uint32_t clip, position;
        const char *slug;
        uint8_t channel;
    };
    const LinkCase links[] = {{ids[1], 7, "second", 'B'}, {ids[0], 1, "first", 'A'}};
    for (const LinkCase &c : links) {
        KELD_PREM_LINK l{};
        l.itemType = KELD_PREM_T_CLIP;
        l.containerType = KELD_PREM_T_PROJECT;
        l.itemId = c.clip;
        l.containerId = project;
        l.position = c.position;
        STR_C2P(c.slug, l.slug);
        l.channel = c.channel;
        sendTo(admin, KELD_PREM_C_LINK, PREM_WIRE(++ref).rec(l, KELD_PREM_LINK_SWIXEL));
        answer(KELD_PREM_C_LINK, ref, &empty);
        EXPECT_TRUE(empty);
    }
    KELD_PREM_OBJECT list = PREM_OBJECT(KELD_PREM_T_CLIP, 0, "p1", "");
    list.parentType = KELD_PREM_T_PROJECT;
    gPremHeard.clear();
    sendTo(admin, KELD_PREM_C_LIST, PREM_WIRE(30).object(list));
    // The sizes of the list's answers (a change another command reports may
    // come between them).
    const auto listed = [] {
        std::vector<size_t> sizes;
        for (const auto &[c, b] : gPremHeard)
            if (c == KELD_PREM_C_LIST && b.size() >= KELD_PREM_HEADER_SIZE && CORE_GET_BE32(b.data()) == 30)
                sizes.push_back(b.size());
        return sizes;
    };
    ASSERT_TRUE(pump([&] { return listed().size() == 2; }, 20));
    got = answer(KELD_PREM_C_LIST, 30);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, ids[0]);
    EXPECT_EQ(PREM_TEXT(got[0].name), "first");
    EXPECT_EQ(got[0].binType, uint32_t('A'));
    EXPECT_EQ(PREM_TEXT(got[0].key), "c1");
    EXPECT_EQ(PREM_TEXT(got[1].name), "second");
    EXPECT_EQ(listed().back(), KELD_PREM_HEADER_SIZE) << "the empty end";
    std::vector<std::pair<uint32_t, uint32_t>> orders;   // (clip, order)
    NTM_CURS *items = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kPRIT, admin, NTM_CURS_F_RAW);
    for (uint32_t i = 0; items && i < NTM_CURS_RECORD_COUNT(items, 0); i++) {
        uint32_t clip = 0, order = 0;
        NTM_CURS_FIELD_GET(items, 0, fClip, i, &clip, 4);
        NTM_CURS_FIELD_GET(items, 0, fOrder, i, &order, 4);
        orders.push_back({clip, order});
    }
    if (items) NTM_CURS_DISPOSE(&items);
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<std::pair<uint32_t, uint32_t>>{{ids[0], 1}, {ids[1], 2}}));

    // A property written, then read back; a guest may not write.
    const uint32_t note = put(CP_FOURCC("KLDR"), CP_FOURCC("PROP"), {{fName, 0, "Note"}, {fFlav, KELD_PREM_FLAV_TEXT, nullptr},
                                               {fFlag, 0xFFFFFFFF, nullptr}});
    settle(0.5);
    KELD_PREM_PROPERTY prop{};
    prop.id = project;
    prop.type = KELD_PREM_T_PROJECT;
    STR_C2P("Note", prop.name);
    prop.flavor = KELD_PREM_FLAV_TEXT;
    const std::string text("hello", 6);
    struct PropCase {
        CLS_CLIENT *from;
        uint32_t code;
        std::string value;
        bool answered;
    };
    const PropCase props[] = {
        {guest, KELD_PREM_C_SETPROP, text, false},
        {admin, KELD_PREM_C_SETPROP, text, true},
        {admin, KELD_PREM_C_GETPROP, "", true},
    };
    for (const PropCase &c : props) {
        SCOPED_TRACE(c.code);
        gPremHeard.clear();
        sendTo(c.from, c.code, PREM_WIRE(++ref).property(prop, c.value));
        answer(c.code, ref, &empty);
        EXPECT_EQ(!empty, c.answered);
        if (c.answered && !empty) {
            const std::vector<uint8_t> &b = gPremHeard.back().second;
            ASSERT_EQ(b.size(), KELD_PREM_HEADER_SIZE + sizeof(KELD_PREM_PROPERTY) + text.size());
            EXPECT_EQ(std::string(b.end() - long(text.size()), b.end()), text);
        }
    }

    // With the property in the server's list, a get sends its value first.
    std::vector<uint8_t> settings = premSettings(4, 0x02);
    CORE_PUT_BE32(&settings[16], 1);
    CORE_PUT_BE32(&settings[20], note);
    put(KELD_EVM_BASE_ID, kSERV, {{fData, 0, nullptr, settings}}, strict);
    sendTo(admin, KELD_PREM_C_OPEN, open("strict", ++ref));
    answer(KELD_PREM_C_OPEN, ref);
    gPremHeard.clear();
    sendTo(admin, KELD_PREM_C_GET, PREM_WIRE(++ref).object(PREM_OBJECT(0, 0, "p1", "")));
    got = answer(KELD_PREM_C_GET, ref);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(gPremHeard.size(), 2u);
    EXPECT_EQ(gPremHeard[gPremHeard.size() - 2].first, KELD_PREM_C_GETPROP);
    const std::vector<uint8_t> &value = gPremHeard[gPremHeard.size() - 2].second;
    EXPECT_EQ(std::string(value.end() - long(text.size()), value.end()), text);

    // Projects are kept on this server: answered empty, still there.
    sendTo(admin, KELD_PREM_C_DEL, PREM_WIRE(31).object(PREM_OBJECT(KELD_PREM_T_PROJECT, 0, "p1", "")));
    answer(KELD_PREM_C_DEL, 31, &empty);
    EXPECT_TRUE(empty);
    settle(0.5);
    EXPECT_TRUE(exists(kPROJ, project));
}

// Two workstations' gateways, each reaching the server over a pipe of its
// own (registered, as a guest): objects a newsroom tool makes through the
// server's gateway reach both as new, mod and del events; a write through
// a workstation's gateway, which proves no user, is answered empty and
// tells nobody.
TEST_F(PremEngine, TwoWorkstationsGatewaysHearObjectsMadeElsewhere)
{
    const uint16_t first = workstation("ws1"), second = workstation("ws2");
    ASSERT_FALSE(HasFailure());
    TEST_PY_PEER *stations[] = {peer(first), peer(second)};
    for (TEST_PY_PEER *p : stations) {
        send(p, premDoc("open", 0, "<name>news</name>"));
        const std::string opened = recvUntil(p, "<reply type=\"open\">");
        EXPECT_NE(opened.find("<name>news</name>"), std::string::npos) << "accepted\n" << opened;
    }
    ASSERT_FALSE(HasFailure());

    TEST_PY_PEER *newsroom = peer();
    send(newsroom, premDoc("open", 0, "<name>news</name>"));
    recvUntil(newsroom, "<reply type=\"open\">");
    struct Made {
        const char *type, *key;
    };
    const Made made[] = {{"clip", "ws-clip"}, {"project", "ws-project"}};
    uint32_t ref = 40;
    for (const Made &m : made) {
        send(newsroom, premDoc("put", ++ref, std::string("<key>") + m.key + "</key><type>" + m.type + "</type><name>" +
                                                 m.key + "</name>"));
        recvUntil(newsroom, "<reply type=\"put\" cmdref=\"" + std::to_string(ref) + "\">");
    }
    for (TEST_PY_PEER *p : stations) {
        std::string heard;
        for (int i = 0; i < 4 && (heard.find("<key>ws-clip</key>") == std::string::npos ||
                                  heard.find("<key>ws-project</key>") == std::string::npos); i++)
            heard += recvUntil(p, "<event type=\"new\">");
        for (const Made &m : made) {
            const size_t at = heard.find(std::string("<key>") + m.key + "</key>");
            ASSERT_NE(at, std::string::npos) << m.key << "\n" << heard;
            EXPECT_LT(heard.rfind("<event type=\"new\">", at), at) << m.key << "\n" << heard;
        }
    }

    // A put through a workstation's gateway: no proved user, no object.
    send(stations[0], premDoc("put", 50, "<key>ws-nobody</key><type>clip</type><name>x</name>"));
    EXPECT_NE(recvUntil(stations[0], "cmdref=\"50\"").find("<reply type=\"put\" cmdref=\"50\" />"),
              std::string::npos);

    // The clip's key changed by someone else: a mod event at both.
    uint32_t clip = 0, row = 0;
    NTM_CURS *keys = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, kTHID, admin, NTM_CURS_F_RAW);
    for (uint32_t i = 0; keys && i < NTM_CURS_RECORD_COUNT(keys, 0); i++) {
        uint8_t t[256] = {};
        NTM_CURS_FIELD_GET(keys, 0, fText, i, t, sizeof t);
        if (PREM_TEXT(t) != "ws-clip") continue;
        NTM_CURS_FIELD_GET(keys, 0, fId, i, &clip, 4);
        row = NTM_CURS_RECORD_GET_ID(keys, 0, i);
    }
    if (keys) NTM_CURS_DISPOSE(&keys);
    ASSERT_NE(row, 0u);
    put(KELD_COM_BASE_ID, kTHID, {{fDirty, 1, nullptr}}, row);
    for (TEST_PY_PEER *p : stations) {
        // Another object's change (one made above filled in late) may come first.
        std::string mod;
        for (int i = 0; i < 4; i++) {
            mod += recvUntil(p, "<event type=\"mod\">");
            const size_t at = mod.find("<event type=\"mod\">");
            if (at != std::string::npos && mod.find("<key>ws-clip</key>", at) != std::string::npos) break;
        }
        const size_t at = mod.find("<event type=\"mod\">");
        ASSERT_NE(at, std::string::npos) << mod;
        EXPECT_NE(mod.find("<key>ws-clip</key>", at), std::string::npos) << mod;
        EXPECT_EQ(mod.find("ws-nobody"), std::string::npos) << "the refused put told nobody\n" << mod;
    }

    // The clip deleted by the Administrator's station: a del event at both.
    sendTo(admin, KELD_PREM_C_OPEN, open("news", 60));
    answer(KELD_PREM_C_OPEN, 60);
    sendTo(admin, KELD_PREM_C_DEL, PREM_WIRE(61).object(PREM_OBJECT(KELD_PREM_T_CLIP, 0, "ws-clip", "")));
    bool empty = false;
    answer(KELD_PREM_C_DEL, 61, &empty);
    EXPECT_TRUE(empty);
    for (TEST_PY_PEER *p : stations) {
        const std::string del = recvUntil(p, "<event type=\"del\">");
        const size_t at = del.find("<event type=\"del\">");
        ASSERT_NE(at, std::string::npos) << del;
        EXPECT_NE(del.find("<key>ws-clip</key>", at), std::string::npos) << del;
    }
    EXPECT_FALSE(exists(kCLIP, clip));
}

namespace {
// The server with the batch manager's engine (0x71).
struct PremTrigger : PremEngine {
    PremTrigger() { serverMask = "0x71"; }
};
}  // namespace

// A server whose settings name a trigger destination: the thing key of a
// new object raises the drop trigger there, which the batch engine queues.
TEST_F(PremTrigger, ANewObjectOfAServerWithATriggerDestinationIsQueued)
{
    std::vector<uint8_t> settings = premSettings(4, 0x01);
    CORE_PUT_BE32(settings.data() + 12, 9);
    put(KELD_EVM_BASE_ID, kSERV, {{fName, 0, "feed"}, {fData, 0, nullptr, settings}});
    const KELDBAM_OBJECT_SPEC dest{CP_FOURCC("dest"), 9, {}};
    std::vector<uint8_t> spec(sizeof dest);
    memcpy(spec.data(), &dest, sizeof dest);
    // Due in an hour: the job stays in the queue rather than starting its script.
    put(KELD_BAM_BASE_ID, KELDBAM_TABLE_BATR,
        {{KELDBAM_F_FLAG, 0, nullptr, spec}, {KELDBAM_F_IMPA, 3, nullptr}, {KELDBAM_F_DESC, 3600, nullptr}});
    const auto queued = [this] {
        std::vector<KELDBAM_OBJECT_SPEC> src;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_BAM_BASE_ID, KELDBAM_TABLE_COFI, admin, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            KELDBAM_OBJECT_SPEC o{};
            NTM_CURS_FIELD_GET(c, 0, KELDBAM_F_FLAG, i, &o, sizeof o);
            src.push_back(o);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return src;
    };
    sendTo(admin, KELD_PREM_C_OPEN, open("feed", 1));
    answer(KELD_PREM_C_OPEN, 1);
    sendTo(admin, KELD_PREM_C_PUT, PREM_WIRE(2).object(PREM_OBJECT(KELD_PREM_T_PROJECT, 0, "k1", "p1")));
    const std::vector<KELD_PREM_OBJECT> got = answer(KELD_PREM_C_PUT, 2);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(pump([&] { return !queued().empty(); }, 20)) << serverLog();
    const std::vector<KELDBAM_OBJECT_SPEC> jobs = queued();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, KELD_PREM_T_PROJECT);
    EXPECT_EQ(jobs[0].id, got[0].id);
}

namespace {
struct PremRundown : PremEngine {
    PremRundown() { serverMask = "0x35"; }
    // The rundown's clips in their order, read on the server.
    std::vector<uint32_t> rundownClips(uint32_t playlist)
    {
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        NTM_CURS *c = NTM_CURS_NEW_BY_FIELD(KELD_EVM_BASE_ID, CP_FOURCC("PLEV"), admin, CP_FOURCC("PLST"), &playlist,
                                            NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t order = 0, clip = 0;
            NTM_CURS_FIELD_GET(c, 0, fOrder, i, &order, 4);
            NTM_CURS_FIELD_GET(c, 0, fClip, i, &clip, 4);
            rows.push_back({order, clip});
        }
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(rows.begin(), rows.end());
        std::vector<uint32_t> out;
        for (const auto &r : rows) out.push_back(r.second);
        return out;
    }
};
}  // namespace

// On a server with the event manager, a station's links put clips into a
// rundown (the second before the first), an unlink takes its clip's
// event, each is answered empty; the rundowns are listed by name.
TEST_F(PremRundown, LinksEditTheRundownOnTheServer)
{
    sendTo(admin, KELD_PREM_C_OPEN, open("news", 1));
    answer(KELD_PREM_C_OPEN, 1);
    const uint32_t c1 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "one"}});
    const uint32_t c2 = put(KELD_COM_BASE_ID, kCLIP, {{fName, 0, "two"}});
    const uint32_t playlist = put(KELD_EVM_BASE_ID, CP_FOURCC("PLST"), {{fName, 0, "Evening"}});
    const auto link = [&](uint32_t code, uint32_t clip, uint32_t position, uint32_t ref) {
        KELD_PREM_LINK l{};
        l.itemType = KELD_PREM_T_CLIP;
        l.containerType = KELD_PREM_T_RUNDOWN;
        l.itemId = clip;
        l.containerId = playlist;
        l.position = position;
        sendTo(admin, code, PREM_WIRE(ref).rec(l, KELD_PREM_LINK_SWIXEL));
        bool empty = false;
        answer(code, ref, &empty);
        EXPECT_TRUE(empty) << ref;
    };
    link(KELD_PREM_C_LINK, c1, 0, 2);
    ASSERT_TRUE(pump([&] { return rundownClips(playlist) == std::vector<uint32_t>{c1}; }, 20)) << serverLog();
    // The next command waits on the server until the rundown's object has
    // seen the first event, which it then goes before.
    link(KELD_PREM_C_LINK, c2, 1, 3);
    ASSERT_TRUE(pump([&] { return rundownClips(playlist) == std::vector<uint32_t>{c2, c1}; }, 20)) << serverLog();
    link(KELD_PREM_C_UNLINK, c1, 0, 4);
    ASSERT_TRUE(pump([&] { return rundownClips(playlist) == std::vector<uint32_t>{c2}; }, 20)) << serverLog();

    gPremHeard.clear();
    sendTo(admin, KELD_PREM_C_LIST, PREM_WIRE(5).object(PREM_OBJECT(KELD_PREM_T_RUNDOWN, 0, "", "")));
    const std::vector<KELD_PREM_OBJECT> got = answer(KELD_PREM_C_LIST, 5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, playlist);
    EXPECT_EQ(PREM_TEXT(got[0].name), "Evening");
}
