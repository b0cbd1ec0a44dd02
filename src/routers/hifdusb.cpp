/*
 * hifdusb.cpp -- USB HID devices as control-surface devices (hifd.h):
 * found once at start through the HID layer, a control per input element,
 * their changes read from the device's queue at every poll.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "platform/hid.h"
#include "routers/hifd.h"

namespace {
constexpr uint32_t kVendorPages = 0xFEFF;   // pages above it are the vendor's own

struct Named {
    uint16_t usage;
    const char *name;
};
const Named kDesktop[] = {
    {48, "X"}, {49, "Y"}, {50, "Z"}, {54, "Slider"}, {55, "Dial"}, {56, "Wheel"}, {57, "Hatswitch"},
};

uint32_t kindOf(uint32_t page)
{
    return page == HIFD_USAGE_PAGE_BUTTONS || page == HIFD_USAGE_PAGE_KEYS ? HIFD_K_BUTTON : HIFD_K_AXIS;
}
}  // namespace

void HIFD_USB_CONTROL_NAME(uint32_t page, uint32_t usage, uint8_t *name)
{
    std::string n = "Generic Control";
    if (page == HIFD_USAGE_PAGE_DESKTOP) {
        for (const Named &d : kDesktop)
            if (d.usage == usage) n = d.name;
    } else if (page == HIFD_USAGE_PAGE_BUTTONS) {
        n = "Button " + std::to_string(usage);
    } else if (page > kVendorPages) {
        n = "Vendor Special";
    }
    STR_C2P_MAX(n.c_str(), name, 31);
}

int32_t HIFD_USB_ADD_DEVICES(void)
{
    if (!PLAT_HID_START()) {
        CP_CORE_ERRORC("[HIDMAN] IOMasterPort failed", -1, "HIFD");
        return 0;
    }
    std::vector<PLAT_HID_INFO> found;
    if (!PLAT_HID_LIST(&found) || found.empty()) {
        CP_CORE_MESSAGEC("[HIDMAN] No HID class devices found", 0, "", "HIFD", 0, CP_MSG_LEVEL_2);   // a notice
        return 0;
    }
    int32_t added = 0;
    for (const PLAT_HID_INFO &info : found) {
        PLAT_HID_DEVICE *hid = PLAT_HID_MAKE(info.path.c_str());
        if (!hid) {
            CP_CORE_ERRORC("[HIDMAN] A device's report descriptor is refused", 0, info.path.c_str());
            continue;
        }
        uint8_t name[64];
        STR_C2P_MAX(info.product.c_str(), name, 63);
        HIFD_DEVICE *d = HIFD_ADD_DEVICE(HIFD_D_USB, name, nullptr);
        if (!d) {
            PLAT_HID_DISPOSE(&hid);
            continue;
        }
        d->hid = hid;
        for (uint32_t i = 0; i < hid->elements.size(); i++) {
            const PLAT_HID_ELEMENT &e = hid->elements[i];
            uint8_t cn[32];
            HIFD_USB_CONTROL_NAME(e.usagePage, e.usage, cn);
            // (Min + Max) / 2 rounds toward zero, as C++'s division does.
            const int32_t centre = int32_t((int64_t(e.min) + e.max) / 2);
            HIFD_CONTROL *c = HIFD_ADD_CONTROL(d, kindOf(e.usagePage), 0, cn, e.usage, e.min, e.max, centre);
            if (!c) continue;
            c->cookie = i;
            c->usagePage = e.usagePage;
            c->usage = e.usage;
        }
        added++;
    }
    return added;
}

void HIFD_USB_POLL(void)
{
    if (!gHIFD) return;
    for (const auto &d : gHIFD->devices) {
        if (d->kind != HIFD_D_USB || !d->hid) continue;
        PLAT_HID_PUMP(d->hid);
        PLAT_HID_EVENT ev;
        for (uint32_t n = 0; n < HIFD_USB_EVENTS_PER_POLL && PLAT_HID_NEXT_EVENT(d->hid, &ev); n++)
            for (const auto &c : d->controls)
                if (c->cookie == ev.cookie) {
                    if (c->raw != ev.value) HIFD_SET_READING(c.get(), ev.value);
                    break;
                }
    }
}
