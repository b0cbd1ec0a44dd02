// The AV monitor pane on a test window, this computer registered in a
// local resource base and the hardware manager's 'mham' answered by the
// test: the players and menu items by option flags, the registration
// block and its replies (only 176 bytes, the swap of a foreign reply, a
// pane killed before the reply), consecutive names, hiding and showing,
// a drag that shuttles then stills, the destination list and "none".
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/rem.h"
#include "app/remdata.h"
#include "comm/address.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "gui/element.h"
#include "gui/menu.h"
#include "gui/pane.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "hardware/hamlocal.h"
#include "hardware/hamrec.h"
#include "platform/headless.h"
#include "players/mpr.h"
#include "players/mpr_world.h"
#include "players/mprrec.h"
#include "players/mprspec.h"
#include "support/appgui.h"
#include "support/support.h"
#include "ui/content/guihandlers.h"
#include "ui/ingest/avmon.h"
#include "ui/ingest/avmon_host.h"
#include "ui/ingest/uiingest.h"
#include "comm/client.h"
#include "comm/loopback.h"
#include "comm/server.h"
#include "draw/gdi.h"
#include "draw/raster.h"
#include "media/audmod_world.h"
#include "media/ffmpeg_feed.h"
#include "media/gvrtvx.h"
#include "media/gvrvideo.h"
#include "media/mst.h"
#include "media/qtutil.h"
#include "players/mprkinds.h"
#include "ui/media/gvrvidwin.h"
#include "ui/players/uiplayers.h"

namespace avmon_test {

constexpr uint32_t kMham = KELD_IMC_ID_HARDWARE;
constexpr uint32_t kClient = 42;
// The host window's pane elements are used in turn: pane() adds the count of panes made so far,
// modulo kHosts, to kHost. A test may therefore make more panes than there are elements; the count
// then wraps to the first one.
constexpr uint16_t kHost = AVMON_TEST_HOST_FIRST, kHosts = AVMON_TEST_HOSTS;
// The first destination id 'mham' hands out. SetUp puts gNextId back to it, so a test can name the
// ids it expects: the first answered pane gets 7001, the next 7002.
constexpr uint32_t kDestination = 7001;

// What reached a player of the pane.
struct Reach {
    uint32_t device;
    uint16_t kind;
    uint16_t command;
    uint32_t property;
    float value;
    uint32_t data;
    float speed;
};
// Arrivals in order, across all players. It outlives a test, so SetUp clears it, and tests clear
// it again just before the step they measure, since opening a pane already sends properties to its
// players.
std::vector<Reach> gReached;

uint32_t recordingControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Reach r{d->setup.deviceId, d->setup.kind, a->command, 0, 0.0f, 0, a->speed};
    if ((a->command == MPR_CMD_SET_PROPERTY || a->command == MPR_CMD_GET_PROPERTY) && a->property) {
        auto *p = static_cast<MPR_PROPERTY *>(a->property);
        r.property = p->code;
        r.value = p->value;
        r.data = p->data;
        uint32_t size = 0;
        // This property is answered with newly made material data holding a file named clip.mov,
        // and p->data is overwritten with its handle. The Option click in the menu test ends up
        // with this name in p->file.
        if (a->command == MPR_CMD_GET_PROPERTY && p->code == 0x46535043) {   // 'FSPC': the file on display
            CP_FSSPEC file{};
            STR_C2P("clip.mov", file.name);
            p->data = KELD_MATERIAL_DATA_NEW(&file, sizeof file);
        } else if (a->command == MPR_CMD_GET_PROPERTY)
            if (auto *box = static_cast<int16_t *>(KELD_MATERIAL_DATA_GET(p->data, &size)); box && size >= 8) {
                const int16_t natural[4] = {0, 0, 48, 64};
                memcpy(box, natural, sizeof natural);
            }
    }
    gReached.push_back(r);
    // The action is completed inside the call, with result 0, so the tests on these kinds need no
    // idle loop for a player to finish. The record is pushed before this, which keeps gReached in
    // order should the completion lead to a further command.
    _MPR_DEV_CONTROL_END(d, 0, a->clipRef, nullptr, 0);
    return 1;
}

// All four kinds share one main and one control function and differ by number alone. That number
// comes back as setup.kind in each Reach, which is how the tests tell the video (2), stream (24),
// prompter (26) and text (27) players apart.
constexpr MPR_KIND_DESC kind(uint16_t k) { return {k, "pane player", {testKindMain, recordingControl}, nullptr}; }
constexpr MPR_KIND_DESC kVideo = kind(2), kStream = kind(24), kPrompter = kind(26), kText = kind(27);

// The requests 'mham' got (wire order), and how it answers code 4.
struct Request {
    uint32_t code;
    // Words in the block are big-endian. Offsets the tests rely on: player ids at 0 video, 4
    // stream, 8 prompter and 12 text, the client at 16, the name as a length-prefixed string at
    // 20, the computer at 152, the destination at 156 and the components at 160 to 172 in the
    // players' order. The whole is 176 bytes.
    std::vector<uint8_t> block;
};
std::vector<Request> gRequests;
// When false, a create request gets an empty reply. The pane does not take that as its answer and
// its cookie stays set, so a test can build a reply itself and pass it to
// _KELDGUI_AVMONITOR_REPLY.
bool gAnswer = true;
uint32_t gNextId = kDestination;

int32_t mham(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    auto *bytes = static_cast<uint8_t *>(data);
    gRequests.push_back({code, std::vector<uint8_t>(bytes, bytes + size)});
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code != KELDHAM_MSG_AVMON_CREATE || !gAnswer) {
        KELDACM_IMC_REPLY(m, code, nullptr, 0, 0);
        return 1;
    }
    // The answer is the pane's own block with the results filled in, since the pane accepts
    // nothing but a reply of the full 176 bytes.
    std::vector<uint8_t> reply(bytes, bytes + size);
    CORE_PUT_BE32(reply.data() + 156, gNextId++);
    // Each component word is filled only if the matching player id is set: 160 looks at 0, 164 at
    // 4, 168 at 8 and 172 at 12. With a video and a prompter player, 160 becomes 9160 and 168
    // becomes 9168, while the stream and text words stay as they were sent.
    for (uint32_t at = 160, player = 0; at <= 172; at += 4, player += 4)
        if (CORE_GET_BE32(reply.data() + (at == 164 ? 4 : at == 168 ? 8 : at == 172 ? 12 : 0)))
            CORE_PUT_BE32(reply.data() + at, 9000 + at);
    KELDACM_IMC_REPLY(m, code, reply.data(), uint32_t(reply.size()), 0);
    return 1;
}

struct AvMon : ::testing::Test {
    MprWorld world;
    CP_FSSPEC modules{};
    CPWIND *host = nullptr;
    KELDACM_CLIENT_INFO info{};
    uint32_t computer = 0;
    // Panes made through pane(), killed in TearDown. A test that kills one earlier passes the
    // address of its slot, which leaves null there instead of a stale pointer.
    std::vector<KELDGUI_AVMONITOR *> panes;

    // The order matters: the player kinds are registered before MPR_INIT, and the resource base is
    // up before 'mham' is registered and a host window is made. A fatal assertion ends this
    // function, and gtest then skips the test body but still runs TearDown.
    void SetUp() override
    {
        ASSERT_EQ(TEST_APP_GUI_UP(), 1);
        gSHELL_OPTIONS.settingsDir = world.dir.c_str();
        for (const MPR_KIND_DESC *k : {&kVideo, &kStream, &kPrompter, &kText}) MPR_KIND_REGISTER(k);
        ASSERT_EQ(MPR_INIT(0), 1);
        const std::string dir = TEST_TEMP_DIR("avmon");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDREM_ENG, nullptr);
        ASSERT_EQ(KELDACM_IMC_REGISTER_MODULE_EXT(kMham, mham, 0, 0, 0, 0, 0), 1);
        STR_C2P("Editor", info.userName);
        info.clientId = kClient;
        gReached.clear();
        gRequests.clear();
        gAnswer = true;
        gNextId = kDestination;
        // These two globals belong to the pane code and would carry over between tests. The
        // sequence numbers the default names and the other holds the destination picked from the
        // menu, so both start from 0 to make names and destinations predictable.
        gKELDGUI_AVMON_SEQUENCE = 0;
        gKELDGUI_AVMON_CHOSEN = 0;
        host = AVMON_TEST_HOST();
        ASSERT_NE(host, nullptr);
    }
    // Panes go first, while the player layer, the resource base and the IMC module are still
    // there, because killing a registered pane closes its players and sends 'mham' a dispose
    // request.
    void TearDown() override
    {
        for (KELDGUI_AVMONITOR *&p : panes) KELDGUI_AVMONITOR_PANE_KILL(&p);
        MPR_KILL();
        KELDREM_KILL();
        TEST_APP_GUI_DOWN();
    }
    // Runs the resource base's queued jobs until none are left. The limit of 5000 rounds makes a
    // job that never finishes show up as a failed expectation and not as a hang; without an engine
    // or base it does nothing.
    static void drain()
    {
        NTM_BASE *b = gKELDREM_ENG ? gKELDREM_ENG->base : nullptr;
        for (int i = 0; b && i < 5000 && !NTM_JOB_CUE_EMPTY(b); i++) _NTM_JOB_IDLE_ALL(b);
    }
    // Puts this computer in the base and keeps its id for comparison with the block. The
    // registration works through queued jobs, so the lookup comes after drain(). A test that
    // leaves this call out gets panes without players and without a request to 'mham'.
    void registerComputer()
    {
        _KELDHAM_REGISTER_THIS_COMPUTER();
        drain();
        computer = KELDHAM_FIND_THIS_COMPUTER(nullptr, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(computer, 0u);
    }
    // Makes a pane and runs the jobs its registration waits for, so with gAnswer set the
    // destination is known when this returns. Without a name the null pointer makes the pane build
    // its own from the user name and the sequence.
    KELDGUI_AVMONITOR *pane(uint32_t options, const char *name = nullptr)
    {
        uint8_t n[64];
        if (name) STR_C2P(name, n);
        // Starts at a value other than 0 so the check below proves that the call wrote the 0 and
        // did not merely leave the variable alone.
        uint32_t destination = 99;
        KELDGUI_AVMONITOR *p = KELDGUI_AVMONITOR_PANE_NEW2(&info, host, uint32_t(kHost + panes.size() % kHosts), options, &destination,
                                                           name ? n : nullptr);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(destination, 0u) << "nothing known at return";
        panes.push_back(p);
        drain();
        return p;
    }
    // The kinds of the players that got this property with exactly this value, in order of arrival
    // and with repeats kept, so a size of 1 also proves it was not sent twice. Comparing floats
    // with == works here because the values are small whole numbers passed through unchanged.
    static std::vector<uint16_t> kindsReached(uint32_t property, float value)
    {
        std::vector<uint16_t> out;
        for (const Reach &r : gReached)
            if (r.property == property && r.value == value) out.push_back(r.kind);
        return out;
    }
    // Returns copies, so a result stays valid and unchanged while later steps add to gRequests.
    // The tests use this to compare what was sent before and after a kill.
    static std::vector<Request> requests(uint32_t code)
    {
        std::vector<Request> out;
        for (const Request &r : gRequests)
            if (r.code == code) out.push_back(r);
        return out;
    }
    static uint32_t word(const std::vector<uint8_t> &b, uint32_t at) { return CORE_GET_BE32(b.data() + at); }
    // The menu as the context menu offers it to the pane.
    static CPMENU *offer(KELDGUI_AVMONITOR *p)
    {
        CPMENU *m = CP_MENU_GET(KELDGUI_AVMON_MENU, 0);
        EXPECT_NE(m, nullptr);
        _KELDGUI_AVMONITOR_PANE_HOOK(p->paneWindow, CP_WM_CTXOFFER, 0, KELDGUI_AVMON_PICTURE, nullptr,
                                     reinterpret_cast<uintptr_t>(m), p);
        return m;
    }
    // Item numbers count from 1 and include separators. The tests offer the menu first, so that
    // appended items exist before one of them is chosen by number.
    static void choose(KELDGUI_AVMONITOR *p, int16_t item)
    {
        _KELDGUI_AVMONITOR_PANE_HOOK(p->paneWindow, CP_WM_CTXCHOSEN, item, KELDGUI_AVMON_PICTURE, nullptr, 0, p);
    }
    static std::vector<int> enabled(CPMENU *m, int16_t upTo)
    {
        std::vector<int> v;
        for (int16_t i = 1; i <= upTo; i++) v.push_back(CP_MENU_GET_ITEM_ENABLE(m, i) ? 1 : 0);
        return v;
    }
};

// Each case makes one more pane without killing the earlier ones, so the records are cleared per
// round and the checks cover the new pane alone.
TEST_F(AvMon, PlayersAndMenuItemsFollowTheOptionFlags)
{
    registerComputer();
    struct Case {
        uint32_t options;
        std::vector<uint16_t> kinds;   // the players made, in the block's order video, stream, prompter, text
        bool muted;
        std::vector<int> items;        // items 1 to 4 enabled
    };
    const Case cases[] = {
        {0x66, {24}, false, {1, 0, 0, 0}},
        {0x1066, {24}, true, {1, 0, 0, 0}},
        {0x4, {2}, false, {1, 1, 1, 1}},
        {0x106, {2, 26}, false, {1, 1, 1, 1}},
        {0x386, {2, 26, 27}, false, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << c.options);
        gReached.clear();
        gRequests.clear();
        KELDGUI_AVMONITOR *p = pane(c.options);
        ASSERT_TRUE(p && p->paneWindow);
        const std::vector<Request> sent = requests(KELDHAM_MSG_AVMON_CREATE);
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<uint8_t> &b = sent[0].block;
        ASSERT_EQ(b.size(), KELDHAM_AVMON_SIZE);
        std::vector<uint16_t> made;
        // A 0 word means the pane has no such player. The others must name a device that is really
        // open in the player layer, and its kind is read from there, so a wrong id in the right
        // place would be noticed.
        for (uint32_t at : {0u, 4u, 8u, 12u})
            if (const uint32_t id = word(b, at)) {
                MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, id, 0);
                ASSERT_NE(d, nullptr);
                made.push_back(d->setup.kind);
            }
        std::vector<uint16_t> want = c.kinds;
        // The block lists video, stream, prompter, text.
        std::vector<uint16_t> order;
        for (uint16_t k : {2, 24, 26, 27})
            if (std::find(want.begin(), want.end(), k) != want.end()) order.push_back(k);
        EXPECT_EQ(made, order);
        EXPECT_EQ(word(b, 16), kClient);
        EXPECT_EQ(word(b, 152), computer);
        EXPECT_EQ(word(b, 156), 0u);
        // Every player shows in the pane; the stream starts muted with 0x1000.
        std::vector<uint16_t> shownKinds = kindsReached(MPR_PROP_WIND, 1.0f);
        // The order in which the players are shown is left open. The kind numbers rise in the
        // block's order (2, 24, 26, 27), so sorting is enough to compare with it.
        std::sort(shownKinds.begin(), shownKinds.end());
        EXPECT_EQ(shownKinds, order);
        EXPECT_EQ(kindsReached(0x564F4C55, 0.0f).size(), c.muted ? 1u : 0u);
        // 'mham' raises gNextId after using it, so the id given last is one less: 7001 in the
        // first round, when gNextId has become 7002.
        EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr), gNextId - 1);
        EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_INTERESTING_MPRID(p), p->video ? p->video : p->stream);

        CPMENU *m = offer(p);
        EXPECT_EQ(enabled(m, 4).size(), 4u);
        EXPECT_EQ(enabled(m, 4), c.items);
        // Transport items need 0x10 without 0x40. None of the rows sets 0x10, so 4 is expected
        // each time; the menu test below uses 0x14 and gets 8.
        EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), (c.options & 0x10) && !(c.options & 0x40) ? 8 : 4);
        offer(p);
        EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), (c.options & 0x10) && !(c.options & 0x40) ? 8 : 4) << "appended once";
        CP_MENU_KILL(m);
    }
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_INTERESTING_MPRID(nullptr), 0u);
}

TEST_F(AvMon, TwoPanesGetConsecutiveNamesAndAComputerNotInTheBaseNoPlayers)
{
    // Made before registerComputer(), so the pane finds no computer for its players or its
    // registration. It still uses up number 1 of the name sequence, which is why the next pane is
    // called Editor Monitor 2.
    KELDGUI_AVMONITOR *none = pane(0x4);
    EXPECT_EQ(none->video, 0u);
    EXPECT_EQ(none->cookie, 0u) << "no registration waits";
    EXPECT_TRUE(gRequests.empty());
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(none, nullptr, nullptr), 0u);

    registerComputer();
    KELDGUI_AVMONITOR *a = pane(0x4);
    KELDGUI_AVMONITOR *b = pane(0x4);
    KELDGUI_AVMONITOR *named = pane(0x4, "Trim Monitor");
    const std::vector<Request> sent = requests(KELDHAM_MSG_AVMON_CREATE);
    ASSERT_EQ(sent.size(), 3u);
    auto nameOf = [](const Request &r) { return STR_TEXT(r.block.data() + 20); };
    EXPECT_EQ(nameOf(sent[0]), "Editor Monitor 2");
    EXPECT_EQ(nameOf(sent[1]), "Editor Monitor 3");
    EXPECT_EQ(nameOf(sent[2]), "Trim Monitor");
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(a, nullptr, nullptr), kDestination);
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(b, nullptr, nullptr), kDestination + 1);
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(named, nullptr, nullptr), kDestination + 2);
}

// Players that do not open stay 0: no component asked for them, nothing
// sent to them, none left listed.
TEST_F(AvMon, APlayerThatDoesNotOpenIsNoneOfThePanes)
{
    registerComputer();
    gTestKind.openAnswer = 0;
    KELDGUI_AVMONITOR *p = pane(0x106);
    gTestKind.openAnswer = 1;
    EXPECT_EQ(p->video, 0u);
    EXPECT_EQ(p->prompter, 0u);
    EXPECT_TRUE(kindsReached(MPR_PROP_WIND, 1.0f).empty());
    const std::vector<Request> sent = requests(KELDHAM_MSG_AVMON_CREATE);
    // The registration goes out even without players; their words in the block are 0, so 'mham' is
    // not told of a player that does not exist.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(word(sent[0].block, offsetof(KELDHAM_AVMON, videoPlayer)), 0u);
    EXPECT_EQ(word(sent[0].block, offsetof(KELDHAM_AVMON, prompterPlayer)), 0u);
    EXPECT_EQ(gMPRSYS->players, nullptr) << "none left listed";
}

TEST_F(AvMon, OnlyAFullSizedReplyCountsAndAForeignOneIsSwappedAtItsAnswers)
{
    registerComputer();
    gAnswer = false;
    KELDGUI_AVMONITOR *p = pane(0x106);
    ASSERT_NE(p->cookie, 0u);
    const std::vector<Request> sent = requests(KELDHAM_MSG_AVMON_CREATE);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint8_t> reply = sent[0].block;
    CORE_PUT_BE32(reply.data() + 156, 31);
    CORE_PUT_BE32(reply.data() + 160, 32);
    // One byte short and one byte long. Both copies still hold destination 31 intact at 156, so
    // size is the one thing that can make the pane ignore them, and the cookie must survive both
    // for the full reply further down to count.
    for (uint32_t size : {175u, 177u}) {
        std::vector<uint8_t> odd(reply);
        odd.resize(size);
        _KELDGUI_AVMONITOR_REPLY(KELDHAM_MSG_AVMON_CREATE, odd.data(), size, p->cookie, 0, 1);
        EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr), 0u) << size << " bytes";
    }
    // The writer's own order at 156 to 175; the rest as it was sent.
    std::vector<uint8_t> foreign = reply;
    // Five words, the destination and the four components, end up little-endian on either kind of
    // host: 31 is stored as 1F 00 00 00. A little-endian host gets this from the plain copy, a
    // big-endian one from the byte swap.
    for (uint32_t at = 156; at < 176; at += 4) {
        const uint32_t v = CORE_GET_BE32(foreign.data() + at);
        memcpy(foreign.data() + at, &v, 4);
        if constexpr (std::endian::native == std::endian::big) CORE_PUT_BE32(foreign.data() + at, __builtin_bswap32(v));
    }
    // The fifth argument, 0 in the calls above, says that the sender's byte order is foreign. The
    // pane must then swap the words from 156 on and leave the earlier ones alone, as these came
    // back just as it had sent them.
    _KELDGUI_AVMONITOR_REPLY(KELDHAM_MSG_AVMON_CREATE, foreign.data(), KELDHAM_AVMON_SIZE, p->cookie, 1, 1);
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr), 31u);
    EXPECT_EQ(p->block.videoComponent, 32u);
    EXPECT_EQ(p->block.computerId, computer) << "not swapped";
    EXPECT_EQ(p->cookie, 0u);

    // Unregistering: 'mham' 5 with the block, then the players go text,
    // prompter, stream, video.
    const uint32_t video = p->video, prompter = p->prompter;
    KELDGUI_AVMONITOR_PANE_KILL(&panes.back());
    EXPECT_EQ(panes.back(), nullptr);
    const std::vector<Request> gone = requests(KELDHAM_MSG_AVMON_DISPOSE);
    ASSERT_EQ(gone.size(), 1u) << "once, though the page's take-down unregisters again";
    EXPECT_EQ(word(gone[0].block, 156), 31u);
    EXPECT_EQ(word(gone[0].block, 0), video);
    EXPECT_EQ(word(gone[0].block, 8), prompter);
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, video, 0), nullptr);
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, prompter, 0), nullptr);
}

TEST_F(AvMon, AReplyForAKilledPaneDisposesOfItsRegistration)
{
    registerComputer();
    gAnswer = false;
    KELDGUI_AVMONITOR *p = pane(0x4);
    // The cookie is copied out while the pane exists; the late reply is then delivered with it
    // although p no longer points to a pane.
    const uint32_t cookie = p->cookie;
    ASSERT_NE(cookie, 0u);
    std::vector<uint8_t> reply = requests(KELDHAM_MSG_AVMON_CREATE).at(0).block;
    KELDGUI_AVMONITOR_PANE_KILL(&panes.back());
    EXPECT_TRUE(requests(KELDHAM_MSG_AVMON_DISPOSE).empty()) << "nothing was registered yet";
    CORE_PUT_BE32(reply.data() + 156, 55);
    CORE_PUT_BE32(reply.data() + 160, 56);
    // The reply reports a registration that no pane owns any more. It must be given back to 'mham'
    // with the ids from the reply itself, 55 and 56, because the killed pane never learned them.
    _KELDGUI_AVMONITOR_REPLY(KELDHAM_MSG_AVMON_CREATE, reply.data(), KELDHAM_AVMON_SIZE, cookie, 0, 1);
    const std::vector<Request> gone = requests(KELDHAM_MSG_AVMON_DISPOSE);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(word(gone[0].block, 156), 55u);
    EXPECT_EQ(word(gone[0].block, 160), 56u);
    TEST_FILED_MESSAGES();
}

TEST_F(AvMon, HidingAndShowingKeepTheDestinationAndMoveTheVideo)
{
    registerComputer();
    KELDGUI_AVMONITOR *p = pane(0x4);
    const uint32_t destination = KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr);
    ASSERT_NE(destination, 0u);
    gReached.clear();
    // Hiding is a matter between pane and player: the video gets the window property with 0, then
    // with 1 when shown again. The registration is not touched, so clips routed to the destination
    // still find it.
    KELDGUI_AVMONITOR_PANE_SET_VISIBLE(p, 0);
    EXPECT_EQ(kindsReached(MPR_PROP_WIND, 0.0f), (std::vector<uint16_t>{2}));
    KELDGUI_AVMONITOR_PANE_SET_VISIBLE(p, 1);
    EXPECT_EQ(kindsReached(MPR_PROP_WIND, 1.0f), (std::vector<uint16_t>{2}));
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr), destination);
    EXPECT_TRUE(requests(KELDHAM_MSG_AVMON_DISPOSE).empty());
    EXPECT_EQ(requests(KELDHAM_MSG_AVMON_CREATE).size(), 1u);
}

TEST_F(AvMon, ADragShuttlesAtAQuarterOfItsDistanceThenStills)
{
    registerComputer();
    KELDGUI_AVMONITOR *p = pane(0x4);
    ASSERT_NE(p->video, 0u);
    CP_RECT global{};
    ASSERT_TRUE(_CP_VIEW_GLOBAL_RECT(host->view, &global));
    // The press lands 10 pixels inside the picture. The pane's picture rectangle is relative to
    // the host window, so the view's global corner is added to get screen coordinates for the
    // mouse events.
    const int16_t v = int16_t(global.top + p->picture.top + 10), h = int16_t(global.left + p->picture.left + 10);
    const int16_t quarter = int16_t((p->picture.bottom - p->picture.top) / 4);
    gReached.clear();
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_DOWN, v, h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(v + 8), h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(v + quarter), h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_MOVE, int16_t(v - 21), h, 1, 0);
    PLAT_HL_MOUSE(PLAT_EV_MOUSE_UP, int16_t(v - 21), h, 1, 0);
    // The press, the moves and the release are all posted before the event loop runs, so the drag
    // is handled from one queue without depending on timing.
    PLAT_HL_RUN_UNTIL_IDLE([] { _Mac_EventCycle(0); }, 40);
    std::vector<float> speeds;
    std::vector<uint16_t> commands;
    for (const Reach &r : gReached) {
        commands.push_back(r.command);
        if (r.command == MPR_CMD_SHUTTLE) speeds.push_back(r.speed);
    }
    // Upwards the speeds turn negative; the layer caps what reaches a player.
    ASSERT_GE(speeds.size(), 3u);
    // The speed is the vertical distance from the press divided by 4 as whole numbers: 8 gives 2,
    // and -21 gives -5 because the division drops the fraction towards zero.
    EXPECT_EQ(speeds[0], 2.0f);
    EXPECT_EQ(speeds[1], float(quarter / 4));
    EXPECT_EQ(speeds[2], -5.0f);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), MPR_CMD_STILL);
}

TEST_F(AvMon, TheDestinationListAndNoneGivesTheOwnDestinationBack)
{
    registerComputer();
    // Destinations of kinds 2, 5 and 4, and one of kind 13 that stays out.
    struct Row {
        const char *name;
        uint16_t kind;
    };
    const Row rows[] = {{"VTR B", 2}, {"Server", 5}, {"VTR A", 2}, {"Archive", 4}, {"Other Monitor", 13}};
    std::vector<uint32_t> ids;
    for (const Row &r : rows) {
        NTM_CURS *c = NTM_CURS_NEW(KELDREM_BASE_ID, 0x44455354, 3, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
        _KELDREM_SET_TEXT(c, 0x4E414D45, 0, r.name);
        // The record's data is 8368 bytes with the kind in the first two, in the host's byte
        // order. The rest stays zero, as the menu needs no more than the name and the kind.
        std::vector<uint8_t> data(8368, 0);
        memcpy(data.data(), &r.kind, sizeof r.kind);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, 0x44415441, 0, data.data(), uint32_t(data.size()), 0);
        ASSERT_TRUE(NTM_CURS_SELECTION_INSERT(c, 1));
        // Ids are kept in the order of rows, so ids[1] is Server. The id is read while the cursor
        // still has the record, before the cursor is disposed of.
        ids.push_back(NTM_CURS_RECORD_GET_ID(c, 1, 0));
        NTM_CURS_DISPOSE(&c);
    }
    drain();
    KELDGUI_AVMONITOR *p = pane(0x386);
    const uint32_t own = KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr);
    ASSERT_NE(own, 0u);
    CPMENU *m = offer(p);
    std::vector<std::string> texts;
    // The first 4 items are the fixed ones. From 5 on come a separator, none at 6, another
    // separator, VTR A and VTR B at 8 and 9, Server at 11 and Archive at 13. Names are sorted
    // within a kind: VTR A precedes VTR B though it was inserted later.
    for (int16_t i = 5; i <= CP_MENU_COUNT_ITEMS(m); i++) {
        uint8_t t[256];
        CP_MENU_GET_ITEM_TEXT(m, i, t);
        texts.push_back(STR_TEXT(t));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"-", "None (this monitor)", "-", "VTR A", "VTR B", "-", "Server", "-",
                                               "Archive"}));
    EXPECT_EQ(p->separator, 5);
    uint8_t chosen = 0;
    choose(p, 11);   // "Server"
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, &chosen), ids[1]);
    EXPECT_EQ(chosen, 1);
    // Choosing none clears the global choice, and the pane then reports the id it was registered
    // under and not 0.
    choose(p, 6);   // none
    EXPECT_EQ(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, nullptr, nullptr), own);
    EXPECT_EQ(gKELDGUI_AVMON_CHOSEN, 0u);
    CP_MENU_KILL(m);
}

// The AV monitor events the panes sent: (code, pane); and the two words
// an owner reading the record as words finds first (code, its monitor).
std::vector<std::pair<uint32_t, KELDGUI_AVMONITOR *>> gEvents;
std::vector<std::pair<uint32_t, uint32_t>> gEventWords;
// Event procedure of an owner window. It copies code and pane out of the record during the call
// instead of keeping the pointer, and leaves other messages to the standard handler so that the
// window works as usual.
uint32_t listener(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    if (uint32_t(msg) == KELDGUI_AVMON_WM_EVENT && a == 1 && b) {
        const auto *ev = reinterpret_cast<const KELDGUI_AVMONITOR_EVENT *>(b);
        gEvents.push_back({ev->code, ev->pane});
        const auto *words = reinterpret_cast<const uint32_t *>(b);
        gEventWords.push_back({words[0], words[1]});
        return 0;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

// The registration's answer asks the owners to reload what they show (a
// clip loaded before it goes to the destination then); a refused reply
// asks nothing.
TEST_F(AvMon, TheAnswerAsksTheOwnersToReload)
{
    registerComputer();
    gAnswer = false;
    CPWIND *owner = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, listener, nullptr, 0, nullptr, 0);
    ASSERT_NE(owner, nullptr);
    gEvents.clear();
    gEventWords.clear();
    KELDGUI_AVMONITOR *p = pane(0x4);
    std::vector<uint8_t> reply = requests(KELDHAM_MSG_AVMON_CREATE).at(0).block;
    CORE_PUT_BE32(reply.data() + 156, 41);
    // 175 bytes: the reply is refused without an event and the cookie stays valid, so the same
    // data at full size is accepted next and leads to exactly one event.
    _KELDGUI_AVMONITOR_REPLY(KELDHAM_MSG_AVMON_CREATE, reply.data(), KELDHAM_AVMON_SIZE - 1, p->cookie, 0, 1);
    EXPECT_TRUE(gEvents.empty());
    _KELDGUI_AVMONITOR_REPLY(KELDHAM_MSG_AVMON_CREATE, reply.data(), KELDHAM_AVMON_SIZE, p->cookie, 0, 1);
    EXPECT_EQ(gEvents, (std::vector<std::pair<uint32_t, KELDGUI_AVMONITOR *>>{{KELDGUI_AVMON_EV_SETTINGS, p}}));
    EXPECT_EQ(gEventWords, (std::vector<std::pair<uint32_t, uint32_t>>{{KELDGUI_AVMON_EV_SETTINGS, p->self}}));
    CP_WIND_KILL(owner);
}

TEST_F(AvMon, TheMenusViewsQualityAndTransportReachThePlayers)
{
    registerComputer();
    CPWIND *owner = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, listener, nullptr, 0, nullptr, 0);
    ASSERT_NE(owner, nullptr);
    KELDGUI_AVMONITOR *p = pane(0x14);   // video and transport
    ASSERT_NE(p->video, 0u);
    gEvents.clear();   // (the registration's answer was one)
    CPMENU *m = offer(p);
    EXPECT_EQ(CP_MENU_COUNT_ITEMS(m), 8) << "a separator and the three transport items";
    auto commands = [](uint16_t command) {
        size_t n = 0;
        for (const Reach &r : gReached) n += r.command == command;
        return n;
    };

    // Full view: a window the size of the picture's box, the video in it;
    // a click in it brings the video back to the pane.
    gReached.clear();
    choose(p, KELDGUI_AVMON_I_FULL_VIEW);
    ASSERT_NE(p->fullView, nullptr);
    // The box answered by recordingControl is 64 by 48, and the window is 20 larger each way.
    EXPECT_EQ(p->fullView->view->gdi.bounds.right, 64 + 20);
    EXPECT_EQ(p->fullView->view->gdi.bounds.bottom, 48 + 20);
    std::vector<uint32_t> shownIn;
    for (const Reach &r : gReached)
        if (r.property == MPR_PROP_WIND && r.value == 1.0f) shownIn.push_back(r.data);
    EXPECT_EQ(shownIn, (std::vector<uint32_t>{p->fullCookie}));
    gReached.clear();
    CP_WIND_HIT_ELEMENT(p->fullView, KELDGUI_AVMON_PICTURE);
    EXPECT_EQ(p->fullView, nullptr);
    ASSERT_EQ(kindsReached(MPR_PROP_WIND, 1.0f), (std::vector<uint16_t>{2}));
    // Both windows are named by cookies in the property's data. The last action must name the
    // pane's own window, or the video would still be directed at the closed full view.
    EXPECT_EQ(gReached.back().data, p->windowCookie);

    // Quality: low resolution off, then on; each time the owners hear of it.
    gReached.clear();
    choose(p, KELDGUI_AVMON_I_QUALITY);
    uint8_t quality = 0;
    KELDGUI_AVMONITOR_PANE_GET_DESTINATION(p, &quality, nullptr);
    EXPECT_EQ(quality, 1);
    choose(p, KELDGUI_AVMON_I_QUALITY);
    EXPECT_EQ(kindsReached(0x4C4F5752, 0.0f).size(), 1u);
    EXPECT_EQ(kindsReached(0x4C4F5752, 1.0f).size(), 1u);
    EXPECT_EQ(gEvents, (std::vector<std::pair<uint32_t, KELDGUI_AVMONITOR *>>{{1, p}, {1, p}}));

    // Full screen on, and Escape leaves it.
    gReached.clear();
    choose(p, KELDGUI_AVMON_I_FULL_SCREEN);
    EXPECT_EQ(kindsReached(0x46554C4C, 2.0f).size(), 1u);
    uint16_t escape = 27;
    // The hook gets Escape both as the number 27 and through a pointer to the key. Besides its
    // return value, the test checks that the player was told 0 and that the pane's own flag was
    // cleared.
    EXPECT_EQ(_KELDGUI_AVMONITOR_PANE_HOOK(p->paneWindow, CP_WM_KEYFILTER, 27, 0, nullptr,
                                           reinterpret_cast<uintptr_t>(&escape), p), 2u);
    EXPECT_EQ(kindsReached(0x46554C4C, 0.0f).size(), 1u);
    EXPECT_EQ(p->fullScreen, 0);

    // Transport: the items, then clicks toggling Play and Still.
    gReached.clear();
    choose(p, KELDGUI_AVMON_I_PLAY);
    choose(p, KELDGUI_AVMON_I_STILL);
    choose(p, KELDGUI_AVMON_I_REWIND);
    EXPECT_EQ(commands(MPR_CMD_PLAY), 1u);
    EXPECT_EQ(commands(MPR_CMD_STILL), 1u);
    EXPECT_EQ(commands(MPR_CMD_REW), 1u);
    gReached.clear();
    gEvents.clear();
    // The literal is split after the length byte because C is a hexadecimal digit: written as one
    // string, the escape would swallow the first letter of Clip. Setting the title sends no
    // command and no event, as the exact lists below show.
    KELDGUI_AVMONITOR_PANE_SET_TITLE(p, reinterpret_cast<const uint8_t *>("\x04" "Clip"));
    CP_WIND_HIT_ELEMENT(p->paneWindow, KELDGUI_AVMON_PICTURE);
    CP_WIND_HIT_ELEMENT(p->paneWindow, KELDGUI_AVMON_PICTURE);
    std::vector<uint16_t> sent;
    for (const Reach &r : gReached) sent.push_back(r.command);
    EXPECT_EQ(sent, (std::vector<uint16_t>{MPR_CMD_PLAY, MPR_CMD_STILL}));
    EXPECT_EQ(gEvents, (std::vector<std::pair<uint32_t, KELDGUI_AVMONITOR *>>{{0, p}, {0, p}}));
    // With the Option key a click takes the file on display (to drag it out).
    gReached.clear();
    // The modifier is global state, so it is reset right after the click. The single record
    // expected shows that the Option click asks for the file and does not also toggle Play and
    // Still.
    gMACOS->modifiers = CP_MOD_OPTION;
    CP_WIND_HIT_ELEMENT(p->paneWindow, KELDGUI_AVMON_PICTURE);
    gMACOS->modifiers = 0;
    ASSERT_EQ(gReached.size(), 1u);
    EXPECT_EQ(gReached[0].property, 0x46535043u);
    EXPECT_EQ(STR_TEXT(p->file.name), "clip.mov");
    CP_MENU_KILL(m);
    CP_WIND_KILL(owner);
}

TEST_F(AvMon, AWindowOfItsOwnHidesOnCloseAndKillsItsPaneAtTheEnd)
{
    registerComputer();
    // This pane belongs to its window and is not in the panes list, so it is killed through the
    // window below. It also bypasses pane(), hence the separate drain() before the destination is
    // checked.
    KELDGUI_AVMONITOR_VIEW_DATA *d = KELDGUI_AVMONITOR_VIEW(&info, 0x4, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->pane, nullptr);
    CPWIND *w = d->window;
    uint8_t title[256] = {};
    CP_WIND_GET_PROPERTY(w, CP_WIND_P_TITLE, title);
    EXPECT_EQ(STR_TEXT(title), "AV Monitor");
    drain();
    EXPECT_NE(KELDGUI_AVMONITOR_PANE_GET_DESTINATION(d->pane, nullptr, nullptr), 0u);
    CP_VIEW_SET_SIZE(w->view, 60, 40, 1);
    // The minimum size is checked after a size event: the view was set to 60 by 40 and must come
    // back at 100 or more each way.
    CP_WIND_SEND_EVENT(CP_WM_SIZE, 0, 0, 0, 1, KELDGUI_AVMON_VIEW_CLASS);
    EXPECT_GE(w->view->gdi.bounds.right, 100);
    EXPECT_GE(w->view->gdi.bounds.bottom, 100);
    CP_WIND_SEND_EVENT(CP_WM_CLOSE, 0, 0, 0, 1, KELDGUI_AVMON_VIEW_CLASS);
    EXPECT_TRUE(CP_WIND_EXISTS(w));
    EXPECT_FALSE(CP_VIEW_IS_VISIBLE(w->view));
    EXPECT_TRUE(requests(KELDHAM_MSG_AVMON_DISPOSE).empty()) << "the monitor stays registered";
    // Taken before the window is killed, because the pane goes with it and d->pane can no longer
    // be read.
    const uint32_t video = d->pane->video;
    CP_WIND_KILL(w);
    EXPECT_EQ(requests(KELDHAM_MSG_AVMON_DISPOSE).size(), 1u);
    EXPECT_EQ(_MPR_DEV_FIND(nullptr, video, 0), nullptr);
}

// The content windows hold a monitor by its id: the entries registered
// for them make, title, clear and kill a real pane, reach its player and
// the events it sends, and an id of a pane killed meanwhile names nothing.
TEST_F(AvMon, ContentWindowsReachAPaneByItsIdUntilItIsKilled)
{
    // The handler table is global and other tests may depend on its contents, so the whole table
    // is copied here and put back at the end.
    const KELDGUI_HANDLERS before = gKELDGUI_HANDLERS;
    KELD_UI_INGEST_REGISTER();
    registerComputer();
    const KELDGUI_HANDLERS &h = gKELDGUI_HANDLERS;
    ASSERT_TRUE(h.avMonitorNew && h.avMonitorKill && h.avMonitorGetDestination && h.avMonitorSetTitle &&
                h.avMonitorClear && h.avMonitorPlayer && h.avMonitorSetSelect && h.avMonitorOfEvent);
    const uint32_t id = h.avMonitorNew(host, kHost, &info, KELDGUI_AVMON_O_VIDEO_VIEWS | KELDGUI_AVMON_O_DESTINATIONS);
    ASSERT_NE(id, 0u);
    drain();
    // The id is an async cookie. Looking it up gives the pane while it lives and null after the
    // kill, which is what lets a window keep an id where a pointer would go stale.
    auto *p = static_cast<KELDGUI_AVMONITOR *>(CP_ASYNC_FIND_COOKIE(id));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->paneWindow, nullptr);
    // Set directly instead of through the menu, so each of the two option bytes has a known
    // source. The global choice of 5 changes the second byte; the destination returned is still
    // the pane's own.
    p->highQuality = 1;
    gKELDGUI_AVMON_CHOSEN = 5;
    uint8_t options[2] = {};
    EXPECT_EQ(h.avMonitorGetDestination(id, options), kDestination);
    EXPECT_EQ(options[0], 1) << "the quality byte";
    EXPECT_EQ(options[1], 1) << "a destination was chosen from the list";
    EXPECT_EQ(h.avMonitorPlayer(id), p->video);
    const KELDGUI_AVMONITOR_EVENT ev{KELDGUI_AVMON_EV_SETTINGS, id, p};
    uint32_t code = 0;
    EXPECT_EQ(h.avMonitorOfEvent(&ev, &code), id);
    EXPECT_EQ(code, KELDGUI_AVMON_EV_SETTINGS);
    uint8_t title[64];
    STR_C2P("Clip 1", title);
    h.avMonitorSetTitle(id, title);
    EXPECT_EQ(STR_TEXT(p->title), "Clip 1");
    h.avMonitorClear(id);
    h.avMonitorKill(id);
    ASSERT_EQ(requests(KELDHAM_MSG_AVMON_DISPOSE).size(), 1u) << "the destination went with the pane";
    EXPECT_EQ(CP_ASYNC_FIND_COOKIE(id), nullptr);
    // The killed pane's id: nothing found, nothing touched.
    EXPECT_EQ(h.avMonitorGetDestination(id, options), 0u);
    EXPECT_EQ(h.avMonitorPlayer(id), 0u);
    h.avMonitorSetTitle(id, title);
    h.avMonitorSetSelect(id, 1);
    h.avMonitorClear(id);
    h.avMonitorKill(id);
    EXPECT_EQ(requests(KELDHAM_MSG_AVMON_DISPOSE).size(), 1u);
    gKELDGUI_HANDLERS = before;
}

// The pane's real network stream player: a TVX encoder of this process
// fed with ffmpeg's moving test pictures (over UDP, decoded for the test),
// the real receiver and video monitor, and the pictures shown on the
// pane's picture element.
struct AvMonStream : AvMon {
    AudmodRig rig;
    GvrTag videoTag{"camera"};
    GVR_SOCKET *camera = nullptr;
    uint16_t tvxPort = 0;
    FfmpegFeed pictures;
    // Static because the show function installed in SetUp is a plain function pointer, so its
    // lambda cannot capture the fixture. sShow keeps the previous function, which the lambda calls
    // on to so that the pictures are really drawn.
    static inline int sShown;
    static inline CPELEMENT *sShownOn;
    static inline decltype(gMST_VIDEO_WINDOWS.show) sShow;
    static constexpr uint32_t kW = 32, kH = 24;

    void SetUp() override
    {
        AvMon::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the media setup would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        gMPR_KINDS[MPR_KIND_STREAM] = &gcMPR_KIND_NET_STREAM;   // the real kind, not the fixture's stand-in
        _MST_VIDEO_WINDOWS_REGISTER();   // only the pictures' drawing
        KELD_UI_PLAYERS_REGISTER();
        ASSERT_TRUE(CLS_INIT());
        // QuickTime state may be left from an earlier test in the process. It is shut down and
        // zeroed before QT_INIT so that this test begins from a known state.
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        QT_INIT();
        for (const MST_MODULE_DESC *m : {&gMST_TVX_ENCODER, &gMST_TVX_DECODER, &gMST_VIDEO_MONITOR})
            MST_MODULE_DECLARE(m);
        ASSERT_EQ(MST_INIT(), 1);
        // A port that is free now, so the encoder does not collide with another server on the
        // machine. The test later puts the same number in the clip's address.
        tvxPort = TEST_LOOPBACK_FREE_PORT(SOCK_STREAM);
        MST_DESCRIPTION encoder{};
        const uint32_t encoderId = MST_TRANSCODER_FIND_BY_KIND(MST_KIND_TVX_ENCODER, 0, 0, &encoder);
        ASSERT_NE(encoderId, 0u);
        ASSERT_EQ(MST_TRANSCODER_SET_PROPERTY(encoderId, TVX_PROP_PORT, &tvxPort), 1u);
        camera = gvrOutput(&videoTag, "Camera", "cvid");
        ASSERT_NE(camera, nullptr);
        rig.connect(camera, _GVR_SOCKET_FROM_SERIAL(encoder.sockets[1].socket));
        DATA_DESCRIPTION v{};
        v.size = DD_SIZE;
        // The camera describes its data before a picture is sent: raw frames of 32 by 24, the size
        // the picture feed is started with. The idle call after it lets the description travel on
        // to the encoder first.
        STR_C2P("Camera", v.name);
        v.dataType = CP_FOURCC("cvid");
        v.videoCodec = CP_FOURCC("raw ");
        v.width = kW;
        v.height = kH;
        GVR_SOCKET_DESCRIBE_DATA(camera, &v, 0);
        _GVR_IDLE(0);
        ASSERT_TRUE(pictures.start(kW, kH));
        sShown = 0;
        sShownOn = nullptr;
        sShow = gMST_VIDEO_WINDOWS.show;
        gMST_VIDEO_WINDOWS.show = [](CPGDI *picture, CPELEMENT *e, const CP_RECT &r, CPWIND *w) {
            sShown++;
            sShownOn = e;
            if (sShow) sShow(picture, e, r, w);
        };
    }
    // From the source to the base: feed, panes and players, rig, then the remaining network
    // clients and servers, and QuickTime. The players go while the media layer still runs. The
    // base TearDown then repeats the pane loop on slots that are already null and calls MPR_KILL
    // again.
    void TearDown() override
    {
        pictures.stop();
        for (KELDGUI_AVMONITOR *&p : panes) KELDGUI_AVMONITOR_PANE_KILL(&p);
        MPR_KILL();
        rig.finish();
        for (int i = 0; i < 4; i++) _MST_IDLE_TASKS(0);
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        while (gCLSSE) CLS_SERVER_KILL(gCLSSE);
        _CLS_KILL(0);
        if (gQT.installed || gQT.movieMutex) _QT_KILL(0);
        gQT = QT_STATE{};
        AvMon::TearDown();
    }
    // Drives the whole chain in this thread until done() holds, or returns false after the time
    // limit. Pictures are pushed to the camera only in here, so a test that waits for something
    // must wait through pump(); a plain sleep would stop the stream.
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            for (std::vector<uint8_t> &f : pictures.take())
                GVR_SOCKET_PUSH_DATA(camera, f.data(), uint32_t(f.size()), 6, nullptr);
            _MPR_IDLE(0);
            _MST_IDLE_TASKS(0);
            _GVR_IDLE(0);
            _OT_IDLE(0);
            for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next)) CLS_CLIENT_IDLE(c);
            _CLS_WAIT(1);
        }
        return true;
    }
    // The picture element's pixels in the window the pane draws in (every fourth).
    std::vector<uint32_t> onScreen(const CPELEMENT *picture) const
    {
        CPGDI *g = CP_WIND_GET_GDI(host);
        std::vector<uint32_t> px;
        const CP_RECT &r = picture->rect;
        for (int16_t v = r.top; g && v < r.bottom; v += 4)
            for (int16_t h = r.left; h < r.right; h += 4) px.push_back(RAS_GET_PIXEL(g->port, h, v) & 0xFFFFFF);
        return px;
    }
};

TEST_F(AvMonStream, AStreamPanePlaysAnotherStationsStreamOnItsPicture)
{
    registerComputer();
    KELDGUI_AVMONITOR *p = pane(KELDGUI_AVMON_O_STREAM | KELDGUI_AVMON_O_NO_LOCAL);
    ASSERT_TRUE(p && p->stream);
    MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, p->stream, 0);
    ASSERT_TRUE(d && d->open && d->setup.kind == MPR_KIND_STREAM);
    CPELEMENT *picture = CP_ELEMENT_FIND_BY_INDEX(p->paneWindow->elements, KELDGUI_AVMON_PICTURE);
    ASSERT_NE(picture, nullptr);
    // Taken before a clip is opened, as the reference that proves later that something was drawn
    // on the element.
    const std::vector<uint32_t> before = onScreen(picture);

    // What the hardware manager would route: a clip naming the encoder.
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    // The field is a signed 16-bit number, so a port above 32767 turns negative here (50000
    // becomes -15536) but keeps the same 16 bits.
    a.port = int16_t(tvxPort);
    MPR_CLIPSPEC c{};
    c.flags = MPR_CLIP_F_URL;
    STR_C2P("Studio", c.name);
    CLS_ADR_TO_STORED(&a, c.url);
    gDone.clear();
    // The return value 1 only says that the command was taken. Its outcome arrives later through
    // recordDone, so each command is followed by a pump until gDone has grown, and the result is
    // read from there.
    ASSERT_EQ(MPR_CONTROL(p->stream, MPR_CMD_OPEN_PLAY, 0, &c, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 1; }));
    EXPECT_EQ(gDone[0].result, MPR_OK);
    ASSERT_EQ(MPR_CONTROL(p->stream, MPR_CMD_PLAY, 0, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 2; }));
    EXPECT_EQ(gDone[1].result, MPR_OK);

    // The pictures land on the pane's picture element, and they move.
    ASSERT_TRUE(pump([&] { return sShown > 0; })) << TEST_FILED_MESSAGES();
    EXPECT_EQ(sShownOn, picture);
    const std::vector<uint32_t> first = onScreen(picture);
    EXPECT_NE(first, before) << "nothing drawn on the picture";
    const double then = PLAT_SECONDS();
    // A second of further streaming, with 5 seconds as the limit. The test pictures move, so the
    // samples must differ by then; equal ones would mean that a single frame was shown and the
    // stream stalled.
    ASSERT_TRUE(pump([&] { return PLAT_SECONDS() - then >= 1.0; }, 5));
    EXPECT_NE(onScreen(picture), first) << "a still picture";

    // Stop ends the play.
    gDone.clear();
    ASSERT_EQ(MPR_CONTROL(p->stream, MPR_CMD_STOP, 0, nullptr, nullptr, recordDone, 0), 1u);
    ASSERT_TRUE(pump([] { return gDone.size() == 1; }));
    EXPECT_EQ(d->status.transport & MPR_TR_PLAYING, 0u);
}

}  // namespace avmon_test
