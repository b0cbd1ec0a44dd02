// USB HID devices as control-surface devices: one gamepad's descriptor
// and a report stream through the HID layer's recorded backend, and, where
// /dev/uhid can be opened, the same gamepad made in the kernel and found
// through hidapi.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/shell.h"
#include "core/strings.h"
#include "platform/hid.h"
#include "platform/ticks.h"
#include "routers/hifd.h"
#include "support/hidpad.h"
#include "support/support.h"

namespace {
// Holds one "name=value" text for each call of onUsbNeed, in call order. It outlives a single
// test, so SetUp empties it, and the tests clear it again before each poll they want to judge
// alone.
std::vector<std::string> gUsbFired;

// The value is cut to an int before it is written: a pressed button gives "Button 1=1", while an
// axis value strictly between -1 and 1 gives "X=0". The exact axis position is therefore checked
// through the control's raw field.
void onUsbNeed(void *control, void *, uint32_t, uintptr_t, double value)
{
    gUsbFired.push_back(STR_TEXT(static_cast<HIFD_CONTROL *>(control)->name) + "=" + std::to_string(int(value)));
}

struct HifdUsb : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        TEST_RESET_CORE();
        gUsbFired.clear();
        dir = TEST_TEMP_DIR("hifdusb");
        // The options take a bare pointer into dir, so dir has to be a member that lives as long
        // as the fixture; a local string would leave settingsDir dangling.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        PLAT_TICKS_FIX(1, 1000);
        PLAT_HID_RECORDED_CLEAR();
        PLAT_HID_SET_BACKEND(&gPLAT_HID_RECORDED);
    }
    // HIFD_KILL comes first, while the recorded backend and the settings folder still stand. The
    // options are reset because settingsDir points into dir, which goes with the fixture.
    void TearDown() override
    {
        HIFD_KILL();
        PLAT_HID_RECORDED_CLEAR();
        PLAT_HID_SET_BACKEND(nullptr);
        gSHELL_OPTIONS = {};
        PLAT_TICKS_FIX(0, 0);
    }
    // Gives the first USB device in list order, or null when there is none. The pointer is
    // borrowed from the smart pointer in gHIFD->devices and must not be used after HIFD_KILL.
    static HIFD_DEVICE *usbDevice()
    {
        for (const auto &d : gHIFD->devices)
            if (d->kind == HIFD_D_USB) return d.get();
        return nullptr;
    }
    // Null when no control has exactly this name, so a misspelt name in a test ends in a null
    // dereference.
    static HIFD_CONTROL *named(HIFD_DEVICE *d, const char *name)
    {
        for (const auto &c : d->controls)
            if (STR_TEXT(c->name) == name) return c.get();
        return nullptr;
    }
    // Every control bound to an action of its own.
    static void bindAll(HIFD_DEVICE *d)
    {
        for (const auto &c : d->controls) {
            HIFD_ADD_NEEDS(TEST_PSTR("Pad"), c->name, 1, c->kind, onUsbNeed, 0);
            // The link refers to its need through a key made from group and control name joined by
            // " - ", such as "Pad - Button 1", with the same 1 that was given to HIFD_ADD_NEEDS.
            // Changing the group text in one place alone would part the two.
            const std::string n = "Pad - " + STR_TEXT(c->name);
            gHIFD->links.push_back({HIFD_NEED_KEY(TEST_PSTR(n.c_str()), 1), c->id, {0, 0, 0}, 0});
        }
    }
};

TEST_F(HifdUsb, ControlNamesFollowTheUsage)
{
    struct Case {
        uint32_t page, usage;
        const char *name;
    };
    // Usages 48 to 57 are 0x30 to 0x39 of the generic desktop page. On page 9 the usage itself is
    // the button number, and 0xFEFF against 0xFF00 tests both sides of the border where vendor
    // pages begin.
    const Case cases[] = {
        {1, 48, "X"}, {1, 49, "Y"}, {1, 50, "Z"}, {1, 54, "Slider"}, {1, 55, "Dial"}, {1, 56, "Wheel"},
        {1, 57, "Hatswitch"}, {1, 5, "Generic Control"}, {9, 12, "Button 12"}, {7, 4, "Generic Control"},
        {0xFF00, 1, "Vendor Special"}, {0xFEFF, 1, "Generic Control"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t n[32];
        HIFD_USB_CONTROL_NAME(c.page, c.usage, n);
        EXPECT_EQ(STR_TEXT(n), c.name);
    }
}

// 12 buttons and two axes: 14 controls in element order, buttons for page
// 9, axes centred at (0 + 255) / 2 = 127; 15 queued changes arrive over
// two polls in order.
TEST_F(HifdUsb, GamepadListsItsControlsAndReadsTenChangesAPoll)
{
    // The device is recorded before HIFD_INIT, so that it is there to be found when the HID layer
    // is started.
    PLAT_HID_RECORDED_ADD("pad0", "Jog Pad", kTestGamepadDescriptor);
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_USB), 1);
    HIFD_DEVICE *d = usbDevice();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(STR_TEXT(d->name), "Jog Pad");
    EXPECT_EQ(d->id, HIFD_DEVICE_ID(HIFD_D_USB, TEST_PSTR("Jog Pad")));
    ASSERT_EQ(d->controls.size(), 14u);
    for (uint32_t i = 0; i < 12; i++) {
        const HIFD_CONTROL &c = *d->controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(STR_TEXT(c.name), "Button " + std::to_string(i + 1));
        EXPECT_EQ(c.kind, HIFD_K_BUTTON);
        // The cookie counts from 0 and the number in the id from 1: for "Button 12" the cookie is
        // 11 and the id is the device's id with 12 in its low bits.
        EXPECT_EQ(c.cookie, i);
        EXPECT_EQ(c.id, d->id | (i + 1));
    }
    HIFD_CONTROL *x = d->controls[12].get(), *y = d->controls[13].get();
    EXPECT_EQ(STR_TEXT(x->name), "X");
    EXPECT_EQ(STR_TEXT(y->name), "Y");
    EXPECT_EQ(x->kind, HIFD_K_AXIS);
    EXPECT_EQ(x->centre, 127);
    EXPECT_EQ(x->devMax, 255);
    EXPECT_EQ(x->usagePage, 1u);
    EXPECT_EQ(x->usage, 0x30u);

    bindAll(d);
    _HIFD_IDLE();   // matched, nothing read yet
    // Whatever the matching poll may have fired is dropped, so the next list shows the reports
    // alone.
    gUsbFired.clear();
    PLAT_HID_RECORDED_REPORT("pad0", TEST_GAMEPAD_REPORT(0xFFF, 10, 20));   // 14 changes
    PLAT_HID_RECORDED_REPORT("pad0", TEST_GAMEPAD_REPORT(0xFFE, 10, 20));   // button 1 up
    // This poll takes ten of the 15 queued changes, buttons 1 to 10 going down. Button 1's release
    // is the 15th change and is still waiting, so it reads as pressed here.
    _HIFD_IDLE();
    std::string first;
    for (const std::string &f : gUsbFired) first += f + " ";
    EXPECT_EQ(first, "Button 1=1 Button 2=1 Button 3=1 Button 4=1 Button 5=1 Button 6=1 Button 7=1 Button 8=1 "
                     "Button 9=1 Button 10=1 ");
    gUsbFired.clear();
    // The five changes left are buttons 11 and 12, X, Y and the release of button 1.
    _HIFD_IDLE();
    // Fired in the device's control order; button 1 ends up, as the
    // second report's change came after the first's.
    EXPECT_EQ(gUsbFired, (std::vector<std::string>{"Button 1=0", "Button 11=1", "Button 12=1", "X=0", "Y=0"}));
    EXPECT_EQ(named(d, "Button 1")->raw, 0);
    EXPECT_EQ(x->raw, 10);
    EXPECT_EQ(y->raw, 20);
    gUsbFired.clear();
    // The queue is empty by now, and a poll without changes must not fire the old values again.
    _HIFD_IDLE();
    EXPECT_TRUE(gUsbFired.empty());
}

// Each way the devices can fail to appear is logged; a refused device is
// left out and the others stay.
TEST_F(HifdUsb, FailuresToFindDevicesAreLogged)
{
    // Even when the HID layer does not start, HIFD_INIT answers 1: the failure shows in the log
    // and not in the result.
    PLAT_HID_RECORDED_START_RESULT(0);
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_USB), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[HIDMAN] IOMasterPort failed"), std::string::npos);
    // Takes the devices down between the parts, so that the next HIFD_INIT goes through the whole
    // search again.
    HIFD_KILL();

    // The layer starts this time, but no device has been recorded since SetUp cleared the list.
    PLAT_HID_RECORDED_START_RESULT(1);
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_USB), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[HIDMAN] No HID class devices found"), std::string::npos);
    HIFD_KILL();

    // The descriptor loses its last three bytes, which leaves it incomplete, while the whole one
    // beside it must still be taken.
    PLAT_HID_RECORDED_ADD("cut", "Cut Pad",
                          std::vector<uint8_t>(kTestGamepadDescriptor.begin(), kTestGamepadDescriptor.end() - 3));
    PLAT_HID_RECORDED_ADD("pad0", "Jog Pad", kTestGamepadDescriptor);
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_USB), 1);
    EXPECT_NE(TEST_FILED_MESSAGES().find("descriptor is refused"), std::string::npos);
    ASSERT_EQ(gHIFD->devices.size(), 1u);
    EXPECT_EQ(STR_TEXT(gHIFD->devices[0]->name), "Jog Pad");
}

// The kernel's own path: a virtual HID device made through /dev/uhid,
// found by hidapi's hidraw backend and read through its node.
TEST_F(HifdUsb, KernelDeviceThroughUhidIsFoundAndRead)
{
    const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/uhid cannot be opened here; the recorded backend carries the same bytes";
    // Drops the recorded backend that SetUp chose, so the calls below reach the real devices.
    PLAT_HID_SET_BACKEND(nullptr);
    // The machine may have HID devices of its own. Their paths are noted first, and the pad is
    // then known as the path that was not there before.
    std::set<std::string> before;
    std::vector<PLAT_HID_INFO> list;
    if (PLAT_HID_START() && PLAT_HID_LIST(&list))
        for (const PLAT_HID_INFO &i : list) before.insert(i.path);
    // Zeroed as a whole, so the text fields not set below are empty strings and the name stays
    // terminated.
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char *>(ev.u.create2.name), "Keld Test Pad");
    ev.u.create2.rd_size = uint16_t(kTestGamepadDescriptor.size());
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = 0x1209;
    ev.u.create2.product = 0x0001;
    std::memcpy(ev.u.create2.rd_data, kTestGamepadDescriptor.data(), kTestGamepadDescriptor.size());
    ASSERT_EQ(write(fd, &ev, sizeof ev), ssize_t(sizeof ev));
    std::string path;
    // The kernel and the device manager make the node some time after the write returns, so the
    // list is read again until a new path turns up or the wait runs out.
    ASSERT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            list.clear();
            PLAT_HID_LIST(&list);
            for (const PLAT_HID_INFO &i : list)
                if (!before.count(i.path)) path = i.path;
            return !path.empty();
        },
        10));
    ASSERT_EQ(HIFD_INIT(HIFD_INIT_USB), 1);
    HIFD_DEVICE *pad = nullptr;
    // Matched by path, since usbDevice() would return whichever USB device comes first, perhaps
    // one that belongs to the machine.
    for (const auto &d : gHIFD->devices)
        if (d->hid && d->hid->path == path) pad = d.get();
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(pad->controls.size(), 14u);
    EXPECT_EQ(STR_TEXT(pad->controls[13]->name), "Y");
    uhid_event in{};
    in.type = UHID_INPUT2;
    // Button 1 down, X at 200 and Y at 127, which is the centre.
    const std::vector<uint8_t> r = TEST_GAMEPAD_REPORT(0x001, 200, 127);
    in.u.input2.size = uint16_t(r.size());
    std::memcpy(in.u.input2.data, r.data(), r.size());
    ASSERT_EQ(write(fd, &in, sizeof in), ssize_t(sizeof in));
    // The report travels through the kernel to the node, so one poll may come too early; idling is
    // repeated until both values have arrived.
    EXPECT_TRUE(TEST_WAIT_UNTIL(
        [&] {
            _HIFD_IDLE();
            return pad->controls[0]->raw == 1 && pad->controls[12]->raw == 200;
        },
        10));
    // The pad's node is let go before the device behind it is destroyed.
    HIFD_KILL();
    uhid_event gone{};
    gone.type = UHID_DESTROY;
    EXPECT_EQ(write(fd, &gone, sizeof gone), ssize_t(sizeof gone));
    close(fd);
}

}  // namespace
