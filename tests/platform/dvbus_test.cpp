// The DV bus: the emulator's frames, notifications and removal; the real
// bus on a machine without one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dvbus.h"

namespace {

// These tests run frame transactions and notices against an emulated deck, then check the FireWire
// bus where none is present. All calls go through gDVBUS, the bus in use. DVBUS_EMU_RUN steps the
// emulated cycles, and a completed transaction calls again() on the bus thread, which issues the
// same block anew, so one issue() keeps a stream going until it is cancelled or the device is
// lost. Notices wait in a queue until the test calls DVBUS_DELIVER_NOTICES.
struct DvbusEmu : ::testing::Test {
    DVBUS_HANDLER *h = nullptr;
    uint32_t id = 0;
    void SetUp() override
    {
        DVBUS_EMU_DEVICE d{};
        d.uniqueID = 0x0800460102030405ull;
        strcpy(d.name, "Deck A");
        d.pal = 1;
        d.deck = 1;
        d.tapeFrames = 90000;
        id = DVBUS_EMU_ADD(&d);
        ASSERT_EQ(gDVBUS->open(&h), 0);
        ASSERT_EQ(gDVBUS->setConfiguration(h, id, 1), 0);
    }
    void TearDown() override { gDVBUS->close(h); }
};

// What the completions saw, from the bus thread.
struct Frames {
    DVBUS_HANDLER *h = nullptr;
    // The block and the frame are used by the bus while a transaction is pending, so a Frames
    // object has to outlive its stream.
    DVBUS_PARAMS pb{};
    std::vector<uint8_t> frame = std::vector<uint8_t>(DVBUS_FRAME_SIZE_625);
    // Atomic because the bus thread writes these while the test's thread reads them.
    std::atomic<int> count{0};
    std::atomic<int> lost{0};
    // Starts true and is only ever cleared, so a single completion on the test's thread is enough
    // to fail the check.
    std::atomic<bool> offMain{true};
    std::thread::id main = std::this_thread::get_id();
    bool write = false;
};

void again(DVBUS_PARAMS *pb)
{
    Frames *f = static_cast<Frames *>(pb->refCon);
    if (std::this_thread::get_id() == f->main) f->offMain = false;
    // Returning without a new transaction ends the stream, which is why a removal is counted once
    // however many cycles follow.
    if (pb->result == DVBUS_ERR_DEVICE_LOST) {
        f->lost++;
        return;
    }
    // Only error-free, full-length frames count.
    if (pb->result == 0 && pb->actualCount == DVBUS_FRAME_SIZE_625) f->count++;
    if (f->write)
        gDVBUS->write(f->h, pb);
    else
        gDVBUS->read(f->h, pb);
}

void issue(Frames &f, DVBUS_HANDLER *h, bool write)
{
    // The handler and direction are set before the transaction starts, since again() may need them
    // on the bus thread right away.
    f.h = h;
    f.write = write;
    f.pb = DVBUS_PARAMS{f.frame.data(), uint32_t(f.frame.size()), 0, again, &f, 0};
    ASSERT_EQ(write ? gDVBUS->write(h, &f.pb) : gDVBUS->read(h, &f.pb), 0);
}

void source(void *, uint32_t, uint64_t cycle, uint8_t *frame, uint32_t size)
{
    // Every byte holds the low byte of the cycle number, so any one of them tells which cycle
    // filled the frame.
    memset(frame, int(cycle), size);
}

void sink(void *ref, uint32_t, uint64_t, const uint8_t *frame, uint32_t)
{
    // The first byte is enough to recognise the frame.
    static_cast<std::vector<uint8_t> *>(ref)->push_back(frame[0]);
}

struct Heard {
    uint32_t event, device;
};

int32_t hear(DVBUS_HANDLER *, uint32_t event, uint32_t device, void *ref)
{
    static_cast<std::vector<Heard> *>(ref)->push_back({event, device});
    return 0;
}

}  // namespace

TEST_F(DvbusEmu, ReadsOneFramePerCycleOnTheBusThreadUntilCancelled)
{
    ASSERT_EQ(DVBUS_EMU_SET_SOURCE(id, source, nullptr), 0);
    Frames f;
    // A copy of the block before issue() fills it in: its buffer is null and its size 0.
    DVBUS_PARAMS spare = f.pb;
    EXPECT_EQ(gDVBUS->read(h, &spare), DVBUS_ERR_PARAM);           // no buffer
    ASSERT_EQ(gDVBUS->openDevice(h, DVBUS_READ), 0);
    issue(f, h, false);
    DVBUS_PARAMS second{f.frame.data(), uint32_t(f.frame.size()), 0, again, &f, 0};
    EXPECT_EQ(gDVBUS->read(h, &second), DVBUS_ERR_BUSY);           // one at a time
    EXPECT_EQ(gDVBUS->write(h, &second), DVBUS_ERR_PERMISSION);    // opened for reading
    DVBUS_EMU_RUN(3);
    EXPECT_EQ(f.count, 3);
    EXPECT_TRUE(f.offMain);
    EXPECT_EQ(f.frame[0], 3);   // the third cycle's frame
    EXPECT_EQ(DVBUS_EMU_FRAMES_READ(id), 3u);
    // Nothing is pending afterwards, so the two further cycles leave the count at 3 and f can go
    // out of scope.
    ASSERT_EQ(gDVBUS->cancelPendingIO(h), 0);
    DVBUS_EMU_RUN(2);
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(gDVBUS->closeDevice(h), 0);
}

TEST_F(DvbusEmu, WritesReachTheSinkAndARemovedDeviceFailsItsTransaction)
{
    std::vector<uint8_t> seen;
    ASSERT_EQ(DVBUS_EMU_SET_SINK(id, sink, &seen), 0);
    ASSERT_EQ(gDVBUS->openDevice(h, DVBUS_WRITE), 0);
    Frames f;
    // A mark to look for at the sink. The same buffer is written again each time, so two cycles
    // deliver it twice.
    f.frame[0] = 0x1F;
    issue(f, h, true);
    DVBUS_EMU_RUN(2);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1F, 0x1F}));
    // again() has already issued the next write, so one transaction is pending when the device
    // goes.
    ASSERT_EQ(DVBUS_EMU_REMOVE(id), 0);
    DVBUS_EMU_RUN(2);
    EXPECT_EQ(f.lost, 1);                       // the pending one fails, none is issued again
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(gDVBUS->write(h, &f.pb), DVBUS_ERR_DEVICE_LOST);
    uint8_t cmd[4] = {0x01, 0x20, 0xD0, 0x7F}, resp[DVBUS_AVC_RESPONSE_MAX];
    uint32_t n = 0;
    DVBUS_CONTROL *c = nullptr;
    // The control can be had while the device is away, and the same one works again after the
    // reconnection.
    ASSERT_EQ(gDVBUS->deviceControl(h, &c), 0);
    EXPECT_EQ(gDVBUS->avcTransaction(c, cmd, 4, resp, &n), DVBUS_ERR_DEVICE_LOST);
    ASSERT_EQ(DVBUS_EMU_RECONNECT(id), 0);
    EXPECT_EQ(gDVBUS->avcTransaction(c, cmd, 4, resp, &n), 0);
    EXPECT_EQ(resp[0], 0x0C);
}

TEST_F(DvbusEmu, NotificationsRunOnceOnTheMainThreadForTheirDevice)
{
    std::vector<Heard> heard;
    DVBUS_DELIVER_NOTICES();   // the add of SetUp, before anything was armed
    // Device 0 stands for any device.
    ASSERT_EQ(gDVBUS->notifyMeWhen(h, 0, DVBUS_EV_ALL, hear, &heard), 0);
    DVBUS_EMU_REMOVE(id);
    DVBUS_EMU_RECONNECT(id);
    EXPECT_EQ(DVBUS_NOTICES_PENDING(), 2);
    EXPECT_EQ(DVBUS_DELIVER_NOTICES(), 1);   // armed once: the reconnection finds it spent
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, DVBUS_EV_REMOVED);
    EXPECT_EQ(heard[0].device, id);

    // Re-armed for one device and some events only.
    DVBUS_EMU_DEVICE other{};
    other.uniqueID = 7;
    uint32_t id2 = DVBUS_EMU_ADD(&other);
    gDVBUS->notifyMeWhen(h, id, DVBUS_EV_CHANGED | DVBUS_EV_FRAME_DROPPED, hear, &heard);
    // Right event, wrong device. If it matched, it would use up the notification and the frame
    // drop below would go unheard.
    DVBUS_EMU_CHANGE(id2);
    DVBUS_EMU_DROP_FRAME(id);
    DVBUS_DELIVER_NOTICES();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].event, DVBUS_EV_FRAME_DROPPED);

    gDVBUS->notifyMeWhen(h, 0, DVBUS_EV_ALL, hear, &heard);
    // Disposing disarms the notification, so the change that follows reaches no one.
    gDVBUS->disposeNotification(h);
    DVBUS_EMU_CHANGE(id);
    DVBUS_DELIVER_NOTICES();
    EXPECT_EQ(heard.size(), 2u);
}

namespace {
std::vector<std::string> sSaid;
void collect(const char *text, int32_t) { sSaid.push_back(text); }
}  // namespace

TEST(DvbusFirewire, WithoutABusListsNoDeviceAndSaysSoOnce)
{
    if (DVBUS_FIREWIRE_PRESENT()) GTEST_SKIP() << "this machine has a FireWire bus";
    sSaid.clear();
    // Set before the bus is chosen, so a message from any later call is caught.
    DVBUS_SET_REPORT(collect);
    EXPECT_EQ(DVBUS_USE_NAMED("firewire"), &gDVBUS_FIREWIRE);
    DVBUS_HANDLER *h = nullptr;
    ASSERT_EQ(gDVBUS->open(&h), 0);
    std::vector<uint8_t> list;
    // The second round shows that asking again gives the same empty list without a second message.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(gDVBUS->deviceList(h, &list), 0);
        // The container's header and an empty root atom.
        ASSERT_EQ(list.size(), 32u);
        EXPECT_EQ(memcmp(list.data() + 16, "sean", 4), 0);
        EXPECT_EQ(list[31], 0);
    }
    EXPECT_EQ(gDVBUS->setConfiguration(h, 1, 1), DVBUS_ERR_NO_DEVICE);
    EXPECT_EQ(gDVBUS->openDevice(h, DVBUS_READ), DVBUS_ERR_NO_BUS);
    gDVBUS->close(h);
    static bool first = true;      // a process says it once (repeated runs hear nothing)
    EXPECT_EQ(sSaid.size(), first ? 1u : 0u);
    first = false;
    // gDVBUS is shared by the whole process, so the emulator is put back for tests that run later.
    EXPECT_EQ(DVBUS_USE_NAMED("emulator"), &gDVBUS_EMULATOR);
}
