// The HID layer: report descriptors parsed into elements (and refused
// when malformed), reports decoded into queued value changes, through the
// recorded backend.
#include "platform/hid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hidpad.h"

namespace {

struct HidLayer : ::testing::Test {
    void SetUp() override
    {
        PLAT_HID_RECORDED_CLEAR();
        PLAT_HID_SET_BACKEND(&gPLAT_HID_RECORDED);
    }
    void TearDown() override
    {
        PLAT_HID_DISPOSE(&pad);
        PLAT_HID_RECORDED_CLEAR();
        PLAT_HID_SET_BACKEND(nullptr);
    }
    PLAT_HID_DEVICE *pad = nullptr;
    std::string drain()
    {
        std::string s;
        PLAT_HID_EVENT e;
        while (PLAT_HID_NEXT_EVENT(pad, &e)) s += (s.empty() ? "" : " ") + std::to_string(e.cookie) + "=" + std::to_string(e.value);
        return s;
    }
};

TEST_F(HidLayer, GamepadDescriptorGivesAnElementPerInputFieldButThePadding)
{
    std::vector<PLAT_HID_ELEMENT> el;
    std::vector<uint32_t> bits;
    ASSERT_EQ(PLAT_HID_PARSE(kTestGamepadDescriptor.data(), kTestGamepadDescriptor.size(), &el, &bits), 1);
    ASSERT_EQ(el.size(), 14u);
    for (uint32_t i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(el[i].usagePage, 9);
        EXPECT_EQ(el[i].usage, i + 1);
        EXPECT_EQ(el[i].bitPos, i);
        EXPECT_EQ(el[i].bitSize, 1);
        EXPECT_EQ(el[i].max, 1);
    }
    // The 4 bits of padding move X to bit 16; 255 in two bytes is read unsigned.
    EXPECT_EQ(el[12].usagePage, 1);
    EXPECT_EQ(el[12].usage, 0x30);
    EXPECT_EQ(el[12].bitPos, 16u);
    EXPECT_EQ(el[13].usage, 0x31);
    EXPECT_EQ(el[13].bitPos, 24u);
    EXPECT_EQ(el[13].min, 0);
    EXPECT_EQ(el[13].max, 255);
    EXPECT_EQ(bits[0], 32u);
}

// Each row is a way a device's descriptor can be wrong or unusual.
TEST_F(HidLayer, MalformedDescriptorsAreRefused)
{
    const std::vector<uint8_t> &pad = kTestGamepadDescriptor;
    std::vector<uint8_t> deep;
    for (uint32_t i = 0; i <= PLAT_HID_MAX_DEPTH; i++) deep.insert(deep.end(), {0xA1, 0x00});
    for (uint32_t i = 0; i <= PLAT_HID_MAX_DEPTH; i++) deep.push_back(0xC0);
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        int32_t ok;
    };
    const Case cases[] = {
        {"whole", pad, 1},
        {"cut inside an item's data", std::vector<uint8_t>(pad.begin(), pad.begin() + 38), 0},
        {"cut before the end of its collection", std::vector<uint8_t>(pad.begin(), pad.end() - 1), 0},
        {"an end without a collection", {0xC0}, 0},
        {"a pop without a push", {0xB4}, 0},
        {"collections nested too deep", deep, 0},
        {"report id 0", {0x85, 0x00}, 0},
        {"a long item skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x01}, 1},
        {"a long item cut", {0xFE, 0x05, 0x10, 0xAA}, 0},
        {"empty", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PLAT_HID_ELEMENT> el(1);
        EXPECT_EQ(PLAT_HID_PARSE(c.in.data(), c.in.size(), &el), c.ok);
        if (!c.ok) EXPECT_TRUE(el.empty());
    }
}

// Reports are taken only at their exact length; only changes are queued,
// in order; a full queue keeps the oldest.
TEST_F(HidLayer, ReportsBecomeQueuedChangesAndWrongLengthsAreDropped)
{
    PLAT_HID_RECORDED_ADD("pad0", "Pad", kTestGamepadDescriptor);
    pad = PLAT_HID_MAKE("pad0");
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->handle, nullptr);
    EXPECT_EQ(PLAT_HID_TAKE_REPORT(pad, TEST_GAMEPAD_REPORT(0, 0, 0).data(), 3), 0) << "short";
    const std::vector<uint8_t> longer = {1, 0, 0, 0, 0};
    EXPECT_EQ(PLAT_HID_TAKE_REPORT(pad, longer.data(), longer.size()), 0) << "long";
    EXPECT_EQ(drain(), "");
    PLAT_HID_RECORDED_REPORT("pad0", TEST_GAMEPAD_REPORT(0x801, 127, 0));
    PLAT_HID_RECORDED_REPORT("pad0", {0x01, 0x08});   // short: dropped
    PLAT_HID_RECORDED_REPORT("pad0", TEST_GAMEPAD_REPORT(0x001, 200, 0));
    PLAT_HID_PUMP(pad);
    EXPECT_EQ(drain(), "0=1 11=1 12=127 11=0 12=200");
    EXPECT_EQ(pad->dropped, 3u) << "the two refused above and the short one";

    for (uint32_t i = 0; i < PLAT_HID_QUEUE_DEPTH + 3; i++) {
        const auto r = TEST_GAMEPAD_REPORT(0x001, uint8_t(i + 1), 0);
        PLAT_HID_TAKE_REPORT(pad, r.data(), r.size());
    }
    PLAT_HID_EVENT e{};
    ASSERT_EQ(PLAT_HID_NEXT_EVENT(pad, &e), 1);
    EXPECT_EQ(e.value, 1);
    uint32_t left = 1;
    while (PLAT_HID_NEXT_EVENT(pad, &e)) left++;
    EXPECT_EQ(left, PLAT_HID_QUEUE_DEPTH);
    EXPECT_EQ(e.value, int32_t(PLAT_HID_QUEUE_DEPTH));
}

// Numbered reports begin with their id; a field of a signed range is
// sign-extended.
TEST_F(HidLayer, NumberedReportsAndSignedFields)
{
    const std::vector<uint8_t> desc = {
        0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,   // joystick
        0x85, 0x02,                           // report id 2
        0x09, 0x38, 0x15, 0x81, 0x25, 0x7F,   // wheel, -127..127
        0x75, 0x08, 0x95, 0x01, 0x81, 0x06,   // one relative byte
        0xC0,
    };
    PLAT_HID_RECORDED_ADD("joy", "Joy", desc);
    pad = PLAT_HID_MAKE("joy");
    ASSERT_NE(pad, nullptr);
    ASSERT_EQ(pad->elements.size(), 1u);
    EXPECT_EQ(pad->elements[0].min, -127);
    EXPECT_EQ(pad->elements[0].max, 127);
    const std::vector<uint8_t> good = {2, 0xFF}, otherId = {3, 0x05}, noId = {0x05};
    EXPECT_EQ(PLAT_HID_TAKE_REPORT(pad, otherId.data(), otherId.size()), 0);
    EXPECT_EQ(PLAT_HID_TAKE_REPORT(pad, noId.data(), noId.size()), 0);
    EXPECT_EQ(PLAT_HID_TAKE_REPORT(pad, good.data(), good.size()), 1);
    EXPECT_EQ(drain(), "0=-1");
}

// The hidraw backend reads a descriptor only from the sysfs folder of a
// "hidrawN" node; any other path opens nothing.
TEST_F(HidLayer, HidrawBackendReadsDescriptorsOnlyOfHidrawNodes)
{
    uint8_t buf[64];
    for (const char *path : {"/etc/passwd", "/dev/hidraw", "/dev/hidraw1/../../etc/passwd", "hidraw0x", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(gPLAT_HID_HIDAPI.descriptor(path, buf, sizeof buf), -1);
    }
}

}  // namespace
