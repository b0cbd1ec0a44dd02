// End to end: a python3 NCS and `keld` with the content, access, resource
// and newsroom modules, the glue's version 2 media object alone switched on.
// A station writes clips into the server's content base; the NCS hears the
// published ones (flag 0x10) on its lower port as they come, change and go,
// and lists them with mosReqAll.
#include "content/comids.h"
#include "content/content_server.h"
#include "core/smpte.h"
#include "mos/mos_clips.h"
#include "mos/mos_keld.h"
#include "mos/mosv2.h"

namespace {

struct MosV2Keld : ContentServer {
    TEST_PY_PEER py{"../mos/mos_ncs.py", {}};
    uint16_t lower = 0;   // the driver's lower listener

    std::string ask(const std::string &command) { return MOS_TEST_ASK(py, command); }
    static std::string doc(const std::string &body) { return MOS_TEST_DOC(body); }
    // The next message on socket s, the server kept running meanwhile;
    // heartbeats are answered and passed over. "" when none came.
    std::string next(const std::string &s, double seconds = 30)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (PLAT_SECONDS() < end) {
            settle(0.05);
            const std::string l = ask("recv " + s + " 0.2");
            if (l == "none") continue;
            EXPECT_EQ(l.substr(0, 4), "msg ") << l;
            const std::string m = TEST_UNHEX(l.substr(4));
            if (m.find("<heartbeat>") == std::string::npos) return m;
            ask("send " + s + " " + TEST_HEX(doc("<heartbeat><time>2009-04-11T17:20:42,000</time></heartbeat>")));
        }
        return "";
    }
    void ack(const std::string &s)
    {
        ASSERT_EQ(ask("send " + s + " " +
                      TEST_HEX(doc("<mosAck><objID>0</objID><objRev>0</objRev><status>ACK</status>"
                                   "<statusDescription></statusDescription></mosAck>"))),
                  "sent");
    }
    // Messages on the lower port, each acknowledged, until one carries
    // exactly `want`; everything heard is kept in `heard`.
    std::vector<std::string> heard;
    bool await(const std::string &low, const std::vector<std::string> &want, bool listing = false)
    {
        for (;;) {
            const std::string m = next(low);
            if (m.empty()) return false;
            ack(low);
            const std::vector<std::string> got = objects(m);
            heard.insert(heard.end(), got.begin(), got.end());
            if (got == want && (m.find("<mosListAll>") != std::string::npos) == listing) return true;
        }
    }
    static CLS_CLIENT *server() { return KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_CONTENT]; }
    // The server's clips, written as a station does.
    static uint32_t clip(const char *name, uint32_t flags, uint32_t frames)
    {
        return MOS_TEST_CONTENT_CLIP(server(), name, flags, frames);
    }
    static void rename(uint32_t id, const char *name) { MOS_TEST_CONTENT_CLIP_RENAME(server(), id, name); }
    static void remove(uint32_t id) { MOS_TEST_CONTENT_CLIP_DELETE(server(), id); }
    static std::string objID(uint32_t id)
    {
        uint8_t t[256];
        _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(id, t);
        return STR_TEXT(t);
    }
    // The objects of a message: "objID status slug duration", in order.
    static std::vector<std::string> objects(const std::string &m)
    {
        const auto el = [](const std::string &o, const std::string &name) {
            const size_t at = o.find("<" + name + ">"), end = o.find("</" + name + ">");
            return at == std::string::npos || end == std::string::npos ? std::string("?")
                                                                       : o.substr(at + name.size() + 2,
                                                                                  end - at - name.size() - 2);
        };
        std::vector<std::string> out;
        for (size_t at = m.find("<mosObj>"); at != std::string::npos; at = m.find("<mosObj>", at + 1)) {
            const std::string o = m.substr(at, m.find("</mosObj>", at) - at);
            std::string line = el(o, "objID") + " " + el(o, "status");
            if (el(o, "status") != "DELETED")
                line += " " + el(o, "objSlug") + " " + el(o, "objType") + " " + el(o, "objTB") + " " +
                        el(o, "objDur");
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace

TEST_F(MosV2Keld, NcsSeesPublishedClipsAsObjects)
{
    const std::string ports = ask("listen");
    unsigned ncsLower = 0, ncsUpper = 0;
    ASSERT_EQ(sscanf(ports.c_str(), "ports %u %u", &ncsLower, &ncsUpper), 2) << ports;
    const std::string settings = dir + "/server";
    lower = KELD_TEST_FREE_PORT();
    ASSERT_NO_FATAL_FAILURE(MOS_TEST_WRITE_KELD_SETTINGS(
        settings, {lower, KELD_TEST_FREE_PORT(), uint16_t(ncsLower), uint16_t(ncsUpper), KELD_MOS_OBJECT_V2, 0}));
    ASSERT_NO_FATAL_FAILURE(begin("0x131"));
    SMPTE_SET_FORMAT(SMPTE_F_25);
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    // The driver reaches the NCS's lower port.
    const std::string low = ask("accept 0").substr(5);
    ASSERT_TRUE(TEST_WAIT_UNTIL([&] { return KELD_TEST_CONNECTS(lower); }, 30)) << "the listener does not answer";

    const uint32_t shown = clip("Fire at the docks", KELD_MOS_2_CLIP_PUBLISHED | 1, 250);
    const uint32_t hidden = clip("Rushes", 1, 100);
    ASSERT_NE(shown, 0u);
    const std::string fire = objID(shown) + " NEW Fire at the docks VIDEO 50 500";
    ASSERT_TRUE(await(low, {fire})) << ::testing::PrintToString(heard);

    // The listing: acknowledged where it was asked, the objects on the
    // lower port, the unpublished clip left out.
    const std::string asking = ask("connect " + std::to_string(lower)).substr(5);
    ASSERT_EQ(ask("send " + asking + " " + TEST_HEX(doc("<mosReqAll><pause>0</pause></mosReqAll>"))), "sent");
    const std::string m = next(asking);
    EXPECT_NE(m.find("<status>ACK</status>"), std::string::npos) << m;
    ASSERT_TRUE(await(low, {objID(shown) + " UPDATED Fire at the docks VIDEO 50 500"}, true))
        << ::testing::PrintToString(heard);

    rename(hidden, "Rushes 2");
    rename(shown, "Fire at the docks, later");
    ASSERT_TRUE(await(low, {objID(shown) + " UPDATED Fire at the docks, later VIDEO 50 500"}))
        << ::testing::PrintToString(heard);
    remove(shown);
    ASSERT_TRUE(await(low, {objID(shown) + " DELETED"})) << ::testing::PrintToString(heard);
    for (const std::string &o : heard) EXPECT_EQ(o.find(objID(hidden)), std::string::npos) << o;
}
