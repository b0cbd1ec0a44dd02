// objcl_test.cpp -- the object service's client link: what reaches the
// owner for each message size, the requests on the wire, the local
// engine's close, and a remote client against a stand-in server of ours
// over loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "prem_world.h"
#include "xmli/objcl.h"

namespace {
struct PremClient : PremTest {
    KELD_PREM_CLIENT *local(const char *name = "Playout")
    {
        KELD_PREM_SERVER s{};
        STR_C2P(name, s.name);
        return KELD_PREM_INIT(&s, PREM_RECORD_HOOK, 77);
    }
};

// The status decides between accepted and refused; the name goes in as a Pascal string, as the
// record holds it.
KELD_PREM_OPEN_REC openReply(uint16_t status, const char *name)
{
    KELD_PREM_OPEN_REC o{};
    o.status = status;
    STR_C2P(name, o.name);
    return o;
}

// The size is only a claim here. The value bytes are added separately, which lets a test make the
// two disagree.
KELD_PREM_PROPERTY prop(uint32_t size)
{
    KELD_PREM_PROPERTY p{};
    p.id = 0x2A;
    p.type = KELD_PREM_T_CLIP;
    p.flavor = KELD_PREM_FLAV_TEXT;
    p.size = size;
    return p;
}
// A remote client of the server "Newsroom" at a loopback port, as a
// workstation's gateway makes it.
KELD_PREM_CLIENT *REMOTE_CLIENT(uint16_t port)
{
    KELD_PREM_SERVER block{};
    STR_C2P("Newsroom", block.name);
    block.remote = 1;
    block.address = PREM_LOOPBACK(port);
    return KELD_PREM_INIT(&block, PREM_RECORD_HOOK, 5);
}
}  // namespace

// Each row is a size the engine could send, right or one off.
TEST_F(PremClient, EachMessageSizeReachesTheOwnerOrIsDropped)
{
    KELD_PREM_CLIENT *c = local();
    const KELD_PREM_OBJECT clip = PREM_OBJECT(KELD_PREM_T_CLIP, 7, "K7", "Seven");
    KELD_PREM_LINK link{};
    link.itemType = KELD_PREM_T_CLIP;
    KELD_PREM_EVENT_STATUS status{};
    status.status = KELD_PREM_STATUS_PLAY;
    // Takes the message by value and appends zero bytes, so the caller's message keeps its length.
    auto withTail = [](PREM_WIRE w, size_t extra) {
        w.b.resize(w.b.size() + extra);
        return w;
    };
    struct Row {
        const char *what;
        uint32_t code;
        PREM_WIRE wire;
        int32_t count;   // -1: dropped
        bool items;
    };
    // Each message is an 8-byte header plus whole records: 428 bytes for an object (8 + 428 = 436,
    // 8 + 2 * 428 = 864), 92 for a property plus its value, 100 for a link and 776 for a status. A
    // bare header counts as "none" for list, property and link codes, but is dropped for del and
    // status. The "one byte short" row claims 4 value bytes and brings 3.
    const Row rows[] = {
        {"list of 8 bytes: none", KELD_PREM_C_LIST, PREM_WIRE(3), 0, false},
        {"list of 436: one", KELD_PREM_C_LIST, PREM_WIRE(3).object(clip), 1, true},
        {"list of 864: two", KELD_PREM_C_LIST, PREM_WIRE(3).object(clip).object(clip), 2, true},
        {"list of 437: dropped", KELD_PREM_C_LIST, withTail(PREM_WIRE(3).object(clip), 1), -1, false},
        {"get of 436", KELD_PREM_C_GET, PREM_WIRE(4).object(clip), 1, true},
        {"new of 436", KELD_PREM_C_NEW, PREM_WIRE(0, 1).object(clip), 1, true},
        {"mod of 864: dropped", KELD_PREM_C_MOD, PREM_WIRE(0, 1).object(clip).object(clip), -1, false},
        {"del of 8: dropped", KELD_PREM_C_DEL, PREM_WIRE(0, 1), -1, false},
        {"property of 8: none", KELD_PREM_C_GETPROP, PREM_WIRE(5), 0, false},
        {"property of 100, value size 0", KELD_PREM_C_SETPROP, PREM_WIRE(5).property(prop(0), ""), 1, true},
        {"property of 103, value size 3", KELD_PREM_C_SETPROP, PREM_WIRE(5).property(prop(3), "abc"), 1, true},
        {"property one byte short", KELD_PREM_C_SETPROP,
         [&] { PREM_WIRE w(5); w.rec(prop(4), KELD_PREM_PROPERTY_SWIXEL); w.add("abc", 3); return w; }(), -1, false},
        {"property of 99: dropped", KELD_PREM_C_GETPROP, withTail(PREM_WIRE(5), 91), -1, false},
        {"link of 108", KELD_PREM_C_LINK, PREM_WIRE(6).rec(link, KELD_PREM_LINK_SWIXEL), 1, true},
        {"unlink of 8: none", KELD_PREM_C_UNLINK, PREM_WIRE(6), 0, false},
        {"link of 109: dropped", KELD_PREM_C_LINK, withTail(PREM_WIRE(6).rec(link, KELD_PREM_LINK_SWIXEL), 1), -1, false},
        {"status of 784", KELD_PREM_C_STATUS, PREM_WIRE(0, 1).rec(status, KELD_PREM_EVENT_STATUS_SWIXEL), 1, true},
        {"status of 8: dropped", KELD_PREM_C_STATUS, PREM_WIRE(0, 1), -1, false},
        {"a code of no meaning", CP_FOURCC("kNGf"), PREM_WIRE(0), -1, false},
        {"shorter than a header", KELD_PREM_C_LIST, withTail(PREM_WIRE(0), 0), -1, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, so an empty recorder means this very message was dropped.
        gPREM_HEARD.clear();
        // The client gets a writable copy. The row's own bytes stay in wire order for the
        // commandRef check below.
        std::vector<uint8_t> bytes = r.wire.b;
        // No wire builder makes less than a header, so this row is cut to 7 bytes here, one below
        // the 8 needed.
        if (std::string(r.what) == "shorter than a header") bytes.resize(7);
        KELD_PREM_DATA(c, r.code, bytes.data(), uint32_t(bytes.size()));
        if (r.count < 0) {
            EXPECT_TRUE(gPREM_HEARD.empty());
            continue;
        }
        ASSERT_EQ(gPREM_HEARD.size(), 1u);
        const PREM_HEARD &h = gPREM_HEARD[0];
        EXPECT_EQ(h.code, r.code);
        EXPECT_EQ(h.count, uint32_t(r.count));
        EXPECT_EQ(h.items, r.items);
        // The hook sees the header in host order, while the row still holds it big-endian.
        EXPECT_EQ(h.header.commandRef, CORE_GET_BE32(r.wire.b.data()));
        if (h.items && (r.code == KELD_PREM_C_LIST || r.code == KELD_PREM_C_GET || r.code == KELD_PREM_C_NEW)) {
            KELD_PREM_OBJECT o;
            // The recorded records are plain bytes, so they are copied into a typed object before
            // its fields are read. The id of 7 shows that they were already converted.
            std::memcpy(&o, h.records.data(), sizeof o);
            EXPECT_EQ(o.id, 7u);
            EXPECT_EQ(PREM_TEXT(o.key), "K7");
        }
        if (r.code == KELD_PREM_C_SETPROP && h.items) {
            const bool empty = std::string(r.what).find("size 0") != std::string::npos;
            EXPECT_EQ(h.valueBlock, !empty) << "a value of size 0 is no block";
            EXPECT_EQ(h.value, empty ? "" : "abc");
        }
        if (r.code == KELD_PREM_C_STATUS) {
            KELD_PREM_EVENT_STATUS e;
            std::memcpy(&e, h.records.data(), sizeof e);
            EXPECT_EQ(e.status, KELD_PREM_STATUS_PLAY);
        }
    }
    KELD_PREM_KILL(&c);
    EXPECT_EQ(c, nullptr);
}

// The open: accepted sets online before the hook (which may then ask at
// once); refused gives 'kNGd' and stays offline; no server of that name
// gives 'kNGW' without items.
TEST_F(PremClient, OpenRepliesSetOnlineFirstOrLeaveTheClientOffline)
{
    KELD_PREM_CLIENT *c = local();
    ASSERT_EQ(gPREM_SENT.size(), 1u) << "a local client sends its open at once";
    EXPECT_EQ(gPREM_SENT[0].code, KELD_PREM_C_OPEN);
    // 80 bytes are the 8-byte header and a 72-byte open record. In the record a 2-byte status
    // comes first, so the name's length byte is at 10 and its text starts at 11.
    ASSERT_EQ(gPREM_SENT[0].bytes.size(), 80u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&gPREM_SENT[0].bytes[11]), gPREM_SENT[0].bytes[10]), "Playout");

    // The return value of 0 is how a caller learns that the request was not sent; nothing is
    // queued for later.
    EXPECT_EQ(KELD_PREM_OBJ_GET(c, TEST_PSTR("K"), 1), 0) << "not online: nothing is sent";
    EXPECT_EQ(gPREM_SENT.size(), 1u);

    // The wire code is the same for accepted and refused. The client reads the status and gives
    // the owner a different code for a refusal.
    PREM_REPLY(c, KELD_PREM_C_OPEN, PREM_WIRE().rec(openReply(3, "Playout"), KELD_PREM_OPEN_SWIXEL));
    ASSERT_EQ(gPREM_HEARD.size(), 1u);
    EXPECT_EQ(gPREM_HEARD[0].code, KELD_PREM_C_OPEN_REFUSED);
    EXPECT_EQ(c->online, 0);

    // A bare header carries no open record. The owner still hears the OPEN code, so it must look
    // at the items as well: by the code alone this would pass for an accepted open.
    PREM_REPLY(c, KELD_PREM_C_OPEN, PREM_WIRE());
    ASSERT_EQ(gPREM_HEARD.size(), 2u);
    EXPECT_EQ(gPREM_HEARD[1].code, KELD_PREM_C_OPEN);
    EXPECT_FALSE(gPREM_HEARD[1].items);

    PREM_REPLY(c, KELD_PREM_C_OPEN, PREM_WIRE().rec(openReply(KELD_PREM_OPEN_ACCEPTED, "Playout"), KELD_PREM_OPEN_SWIXEL));
    ASSERT_EQ(gPREM_HEARD.size(), 3u);
    EXPECT_EQ(gPREM_HEARD[2].code, KELD_PREM_C_OPEN);
    // The hook noted the flag while it ran; reading c->online now would not show the order.
    EXPECT_EQ(gPREM_HEARD[2].onlineThen, 1) << "online before the hook runs";
    uint8_t online = 0;
    EXPECT_EQ(KELD_PREM_IS_ONLINE(c, &online), 1);
    EXPECT_EQ(online, 1);
    KELD_PREM_KILL(&c);
}

// Requests in wire form: the fields the caller gave, big-endian; a
// setprop carries its value bytes and their size; a kill tells the engine.
TEST_F(PremClient, RequestsGoOutInWireFormAndAKilledClientSaysClosed)
{
    KELD_PREM_CLIENT *c = local();
    PREM_REPLY(c, KELD_PREM_C_OPEN, PREM_WIRE().rec(openReply(KELD_PREM_OPEN_ACCEPTED, "Playout"), KELD_PREM_OPEN_SWIXEL));
    // Drops the open that local() caused, so the requests below start at index 0.
    gPREM_SENT.clear();

    // The command reference has its top bit set, which shows that all 32 bits reach the wire
    // unchanged.
    ASSERT_EQ(KELD_PREM_OBJ_LIST(c, KELD_PREM_T_RUNDOWN, KELD_PREM_T_PROJECT, TEST_PSTR("RD1"), 1, 0x80000001u), 1);
    ASSERT_EQ(KELD_PREM_OBJ_GET(c, TEST_PSTR("K2"), 2), 1);
    KELD_PREM_OBJECT put = PREM_OBJECT(KELD_PREM_T_CLIP, 0, "K3", "Three", 4);
    put.flagMask = 4;
    ASSERT_EQ(KELD_PREM_OBJ_PUT(c, &put, 3), 1);
    KELD_PREM_PROPERTY p = prop(4);
    STR_C2P("Slug", p.name);
    // The explicit length of 4 takes in the terminating zero, so the value is sent by its size and
    // not as a C string.
    std::string value("abc", 4);
    // The record's value slot holds a 32-bit cookie standing for the address. It must be
    // registered before the call and stay valid, along with the string behind it, until the call
    // returns.
    p.value = CP_ASYNC_REGISTER_COOKIE(value.data());
    ASSERT_EQ(KELD_PREM_OBJ_PROP_SET(c, &p, 4), 1);
    CP_ASYNC_UNREGISTER_COOKIE(p.value);

    ASSERT_EQ(gPREM_SENT.size(), 4u);
    EXPECT_EQ(gPREM_SENT[0].code, KELD_PREM_C_LIST);
    // A list request sends a full object record as its query: 8 + 428 bytes with just the search
    // fields of interest filled in.
    ASSERT_EQ(gPREM_SENT[0].bytes.size(), 436u);
    EXPECT_EQ(CORE_GET_BE32(gPREM_SENT[0].bytes.data()), 0x80000001u);
    const KELD_PREM_OBJECT list = PREM_SENT_OBJECT(gPREM_SENT[0].bytes);
    EXPECT_EQ(list.type, KELD_PREM_T_RUNDOWN);
    EXPECT_EQ(list.parentType, KELD_PREM_T_PROJECT);
    EXPECT_EQ(PREM_TEXT(list.key), "RD1");
    EXPECT_EQ(list.keyedOnly, 1);
    EXPECT_EQ(gPREM_SENT[1].code, KELD_PREM_C_GET);
    EXPECT_EQ(PREM_TEXT(PREM_SENT_OBJECT(gPREM_SENT[1].bytes).key), "K2");
    EXPECT_EQ(gPREM_SENT[2].code, KELD_PREM_C_PUT);
    const KELD_PREM_OBJECT sentPut = PREM_SENT_OBJECT(gPREM_SENT[2].bytes);
    // Compares the whole record, so any field lost or left unswapped on the way fails here.
    EXPECT_EQ(std::memcmp(&sentPut, &put, sizeof put), 0);
    EXPECT_EQ(gPREM_SENT[3].code, KELD_PREM_C_SETPROP);
    const std::vector<uint8_t> &sp = gPREM_SENT[3].bytes;
    ASSERT_EQ(sp.size(), 8u + 92u + 4u);
    // The property starts after the 8-byte header, with its size at offset 84 and the value slot
    // at 88. The value itself follows the 92-byte record, at byte 100.
    EXPECT_EQ(CORE_GET_BE32(&sp[8 + 84]), 4u);
    EXPECT_EQ(CORE_GET_BE32(&sp[8 + 88]), 0u) << "the value slot means nothing on the wire";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&sp[100]), 4), value);

    // Kept because the kill sets c to null. It is only compared with the recorded client, not
    // dereferenced.
    KELD_PREM_CLIENT *killed = c;
    KELD_PREM_KILL(&c);
    ASSERT_EQ(gPREM_SENT.size(), 5u);
    EXPECT_EQ(gPREM_SENT[4].client, killed);
    EXPECT_EQ(gPREM_SENT[4].code, KELD_PREM_C_CLOSED);
    EXPECT_EQ(gPREM_SENT[4].bytes.size(), 8u);
    KELD_PREM_KILL(&c);   // null: tolerated
}


// Remote: identification, then the open; accepted comes back through the
// layer; the server going away is 'kNGX' to the owner; a port nobody
// listens on is 'kNGY'.
TEST_F(PremClient, RemoteClientIdentifiesOpensAndHearsTheConnectionEnd)
{
    const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
    // On the heap, so that the test can end the server in the middle while the client lives on.
    auto *standIn = new PREM_STAND_IN(port);   // deleted below: the server going away
    ASSERT_NE(standIn->server, nullptr);
    KELD_PREM_CLIENT *c = REMOTE_CLIENT(port);
    ASSERT_NE(c, nullptr);
    // Connecting, identifying and opening all happen while pumping; the wait ends at the first
    // message to the owner or gives up at the limit.
    ASSERT_TRUE(PREM_PUMP([&] { return !gPREM_HEARD.empty(); }, 20));
    EXPECT_EQ(standIn->ident, KELD_PREM_IDENTIFICATION);
    // Registered before the open: the application, then a guest client.
    ASSERT_EQ(standIn->heard.size(), 3u);
    // The order is fixed: application, guest client, open. An open sent earlier would reach a
    // server that does not yet know the client.
    EXPECT_EQ(standIn->heard[0].first, KELDACM_MSG_APPL_REGISTER);
    EXPECT_EQ(standIn->heard[0].second.size(), sizeof(KELDACM_APPL_INFO));
    EXPECT_EQ(standIn->heard[1].first, KELDACM_MSG_CLIENT_REGISTER);
    ASSERT_EQ(standIn->heard[1].second.size(), sizeof(KELDACM_CLIENT_INFO));
    EXPECT_EQ(CORE_GET_BE32(&standIn->heard[1].second[offsetof(KELDACM_CLIENT_INFO, userId)]), KELDACM_USER_GUEST);
    EXPECT_EQ(standIn->heard[2].first, KELD_PREM_C_OPEN);
    EXPECT_EQ(standIn->heard[2].second.size(), 80u);
    EXPECT_EQ(c->registration, KELD_PREM_REG_ACCEPTED);
    EXPECT_EQ(gPREM_HEARD[0].code, KELD_PREM_C_OPEN);
    ASSERT_TRUE(gPREM_HEARD[0].items);
    KELD_PREM_OPEN_REC o;
    std::memcpy(&o, gPREM_HEARD[0].records.data(), sizeof o);
    EXPECT_EQ(PREM_TEXT(o.name), "Newsroom");
    uint8_t online = 0;
    EXPECT_EQ(KELD_PREM_IS_ONLINE(c, &online), 1);
    EXPECT_EQ(online, 1);

    ASSERT_EQ(KELD_PREM_OBJ_GET(c, TEST_PSTR("K9"), 9), 1);
    // A result of 1 from the request means it was sent, not that it arrived, hence the wait for
    // the fourth message.
    ASSERT_TRUE(PREM_PUMP([&] { return standIn->heard.size() == 4; }, 20));
    EXPECT_EQ(standIn->heard[3].first, KELD_PREM_C_GET);
    EXPECT_EQ(PREM_TEXT(PREM_SENT_OBJECT(standIn->heard[3].second).key), "K9");

    // Cleared before the server goes, so the first entry afterwards is the report of the lost
    // connection.
    gPREM_HEARD.clear();
    delete standIn;
    ASSERT_TRUE(PREM_PUMP([&] { return !gPREM_HEARD.empty(); }, 20));
    EXPECT_EQ(gPREM_HEARD[0].code, KELD_PREM_C_CLOSED);
    // The lost connection and the failed connect both come with event set to 1, as they answer no
    // request.
    EXPECT_EQ(gPREM_HEARD[0].header.event, 1);
    EXPECT_EQ(c->online, 0);
    // After the loss, requests are refused just as before the first open.
    EXPECT_EQ(KELD_PREM_OBJ_GET(c, TEST_PSTR("K9"), 10), 0);
    KELD_PREM_KILL(&c);

    gPREM_HEARD.clear();
    c = REMOTE_CLIENT(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
    ASSERT_TRUE(PREM_PUMP([&] { return !gPREM_HEARD.empty(); }, 20));
    EXPECT_EQ(gPREM_HEARD[0].code, KELD_PREM_C_CONNECT_FAILED);
    EXPECT_EQ(gPREM_HEARD[0].header.event, 1);
    KELD_PREM_KILL(&c);
}

// A refused registration is reported and keeps the client offline, even
// when the server answers the open; a refused guest logon is reported
// (the server will close the pipe) but the open stands.
TEST_F(PremClient, RefusedRegistrationIsReportedAndKeepsTheClientOffline)
{
    struct Case {
        const char *what;
        uint32_t accepted, guestId;
        bool online;
        const char *report;
    };
    const Case cases[] = {
        {"application refused", 0, 7, false, "refused the object-service client's registration"},
        {"guest refused", KELDACM_ACCEPTED, 0, true, "took no guest logon"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TEST_FILED_MESSAGES();
        gPREM_HEARD.clear();
        const uint16_t port = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        PREM_STAND_IN standIn(port);
        ASSERT_NE(standIn.server, nullptr);
        // The answers are set before the client is made, so they are in place when its
        // registration arrives.
        standIn.accepted = k.accepted;
        standIn.guestId = k.guestId;
        KELD_PREM_CLIENT *c = REMOTE_CLIENT(port);
        ASSERT_NE(c, nullptr);
        // The stand-in answers the open in any case: wait for that.
        ASSERT_TRUE(PREM_PUMP([&] {
            // A message without items may come earlier, so the wait asks for one that carries the
            // open record. By then the registration has been dealt with as well.
            return std::any_of(gPREM_HEARD.begin(), gPREM_HEARD.end(), [](const PREM_HEARD &h) {
                return h.items && (h.code == KELD_PREM_C_OPEN || h.code == KELD_PREM_C_OPEN_REFUSED);
            });
        }, 20));
        uint8_t online = 0;
        // The two results differ: the return value tells whether the connection is up, the out
        // parameter whether the client may send requests. With the application refused they are 1
        // and 0.
        EXPECT_EQ(KELD_PREM_IS_ONLINE(c, &online), 1) << "the connection is up";
        EXPECT_EQ(online, k.online);
        EXPECT_EQ(gPREM_HEARD[0].code, k.online ? KELD_PREM_C_OPEN : KELD_PREM_C_OPEN_REFUSED);
        // No message may contradict the outcome: a refused application must not hear a single
        // OPEN, even though the server answers the open. With only the guest refused, the owner
        // hears nothing but OPEN, and the refusal shows in the filed messages alone.
        for (const PREM_HEARD &h : gPREM_HEARD) EXPECT_EQ(h.code == KELD_PREM_C_OPEN, k.online);
        EXPECT_EQ(KELD_PREM_OBJ_GET(c, TEST_PSTR("K1"), 1), k.online ? 1 : 0);
        EXPECT_NE(TEST_FILED_MESSAGES().find(k.report), std::string::npos);
        KELD_PREM_KILL(&c);
    }
}
