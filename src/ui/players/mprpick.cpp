/*
 * mprpick.cpp -- the players' pickers (see mprpick.h).
 */
#include "ui/players/mprpick.h"

#include <cstring>
#include <vector>

#include "comm/client.h"
#include "controls/filepicker.h"
#include "controls/stddlg.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "players/mprclip.h"
#include "players/mprsrv.h"

namespace {

// The file panel's player, while it runs.
uint32_t gFilePickerDevice;

// The clip picker's wait and the list its completion left.
// Each pick has its own number: the late list of an aborted pick ends no
// other pick's wait.
struct ClipWait {
    bool waiting = false;
    uint32_t pick = 0;
    std::vector<MPR_CLIPSPEC> list;
};
ClipWait gClipWait;

void drawText(CPGDI *gdi, const uint8_t *text) { DRW_STRING(gdi, text); }

void _MPR_CHOOSE_CLIP_DRAW(CPGDI *gdi, void *ref, int32_t item, uint32_t, uint32_t, uint32_t)
{
    const auto *list = static_cast<const std::vector<MPR_CLIPSPEC> *>(ref);
    if (!list || item < 0 || size_t(item) >= list->size()) return;
    uint8_t text[256];
    MPR_CLIPSPEC_TO_TEXT(&(*list)[size_t(item)], text);
    drawText(gdi, text);
}

struct LocalList {
    MPR_DEVICE_SETUP *setups;
    uint32_t count;
};

void _MPR_DEVICE_PICKER_DRWSETUP(CPGDI *gdi, void *ref, int32_t item, uint32_t, uint32_t, uint32_t)
{
    const auto *l = static_cast<const LocalList *>(ref);
    if (!l || item < 0 || uint32_t(item) >= l->count) return;
    drawText(gdi, l->setups[item].name);
}

void _MPR_DEVICE_PICKER_DRWLST(CPGDI *gdi, void *ref, int32_t item, uint32_t, uint32_t, uint32_t)
{
    const auto *l = static_cast<const std::vector<MPR_DEVICE_ENTRY> *>(ref);
    if (!l || item < 0 || size_t(item) >= l->size()) return;
    drawText(gdi, (*l)[size_t(item)].name);
}

// The remote list's client hears nothing but the reply it waits for.
void _MPR_DEVICE_PICKER_DATA(uintptr_t, uint32_t, void *data, uint32_t, CLS_PIPE *) { MEM_DISPOSE_PTR(&data); }
void _MPR_DEVICE_PICKER_STATUS(CLS_PIPE *, uint16_t, uintptr_t) {}

uint32_t pickLocal(uint8_t *name, uint16_t *kind, int32_t emulators)
{
    LocalList l{};
    l.setups = _MPR_GET_SETUP(&l.count, emulators);
    uint32_t id = 0;
    uint16_t current = 0;
    uint8_t title[64];
    STR_C2P("Select a (Local) Device", title);
    if (l.setups && CP_STDDLG_ASK_LIST_ITEM(title, &current, uint16_t(l.count), &l, _MPR_DEVICE_PICKER_DRWSETUP) &&
        current < l.count) {
        const MPR_DEVICE_SETUP &s = l.setups[current];
        id = s.deviceId;
        if (name) STR_COPY_MAX(name, s.name, MPR_NAME_MAX);
        if (kind) *kind = s.kind;
    }
    void *block = l.setups;
    MEM_DISPOSE_PTR(&block);
    return id;
}

uint32_t pickRemote(CLS_ADR *address, uint8_t *name, uint16_t *kind, int32_t emulators)
{
    CLS_CLIENT *c = CLS_CLIENT_INIT_AND_OPEN(address, _MPR_DEVICE_PICKER_DATA, nullptr, _MPR_DEVICE_PICKER_STATUS, 0);
    if (!c) return 0;
    uint8_t selector[2];
    CORE_PUT_BE16(selector, uint16_t(emulators ? MPR_LIST_EMULATORS : 0));
    uint8_t timedOut = 0;
    uint32_t type = 0;
    void *reply = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, MPR_MSG_LIST, selector, sizeof selector, MPR_MSG_LIST_REPLY, 0,
                                                    &timedOut, &type, MPR_DEVICE_PICKER_SECONDS, 0);
    CLS_CLIENT_KILL(c);
    std::vector<MPR_DEVICE_ENTRY> entries;
    if (reply && type == MPR_MSG_LIST_REPLY) {
        const uint32_t n = MEM_GET_SIZE_PTR(reply) / MPR_DEVICE_ENTRY_SIZE;
        const auto *b = static_cast<const uint8_t *>(reply);
        for (uint32_t i = 0; i < n; i++) {
            MPR_DEVICE_ENTRY e;
            memcpy(&e, b + i * MPR_DEVICE_ENTRY_SIZE, sizeof e);
            MPR_SWIXEL_ENTRY(&e);
            if (e.name[0] > MPR_NAME_MAX) e.name[0] = MPR_NAME_MAX;
            entries.push_back(e);
        }
    }
    MEM_DISPOSE_PTR(&reply);
    uint16_t current = 0;
    uint8_t title[64];
    STR_C2P("Select a (Remote) Device", title);
    if (entries.empty() ||
        !CP_STDDLG_ASK_LIST_ITEM(title, &current, uint16_t(entries.size()), &entries, _MPR_DEVICE_PICKER_DRWLST) ||
        current >= entries.size())
        return 0;
    const MPR_DEVICE_ENTRY &e = entries[current];
    if (name) STR_COPY_MAX(name, e.name, MPR_NAME_MAX);
    if (kind) *kind = e.kind;
    return e.deviceId;
}

}  // namespace

int32_t _MPR_FILE_PICKER_FILTER(const CP_FSSPEC *spec)
{
    return MPR_DEV_CAN_DO_THIS_FILE(spec, 0, gFilePickerDevice) ? 0 : 1;
}

int32_t MPR_FILE_PICKER(MPR_CLIPSPEC *clip, uint32_t device)
{
    if (!device || !clip) return 0;
    gFilePickerDevice = device;
    CP_FSSPEC chosen{};
    uint8_t title[64];
    STR_C2P("Select a File", title);
    const int32_t ok = CP_FP_SELECT_FILE(&chosen, title, CP_FP_ANY_TYPE, _MPR_FILE_PICKER_FILTER);
    gFilePickerDevice = 0;
    return ok ? MPR_FSPEC_TO_CLIPSPEC(&chosen, clip) : 0;
}

void _MPR_CHOOSE_CLIP_COMPL(uint32_t, int32_t result, uint32_t, uint32_t, void *data, uint32_t size,
                            uint32_t pick)
{
    if (pick != gClipWait.pick) return;
    if (result == MPR_OK && data && size >= sizeof(MPR_CLIPSPEC)) {
        const auto *specs = static_cast<const MPR_CLIPSPEC *>(data);
        gClipWait.list.assign(specs, specs + size / sizeof(MPR_CLIPSPEC));
    }
    gClipWait.waiting = false;
}

int32_t MPR_CHOOSE_CLIP(uint32_t device, MPR_CLIPSPEC *clip)
{
    // 1.
    const MPR_DEVICE *d = _MPR_DEV_FIND(nullptr, device, 0);
    if (!d || !(d->description.features & MPR_FEAT_CLIP_CHOOSER)) return 0;
    // 2. A list left by an aborted pick is dropped.
    gClipWait.waiting = true;
    gClipWait.list.clear();
    const uint16_t selector = MPR_LIST_DEVICE;
    if (++gClipWait.pick == 0) gClipWait.pick = 1;
    if (!MPR_CONTROL(device, MPR_CMD_LIST_CLIPS, 0, &selector, nullptr, _MPR_CHOOSE_CLIP_COMPL, gClipWait.pick)) {
        gClipWait.waiting = false;
        return 0;
    }
    // 3.
    while (gClipWait.waiting && !CP_CORE_USER_ABORTED()) {
        _MPR_IDLE(0);
        CP_CORE_YIELD_TO_ALL();
    }
    // 4-5.
    std::vector<MPR_CLIPSPEC> list;
    list.swap(gClipWait.list);
    if (list.empty()) return 0;
    uint16_t current = 0;
    uint8_t title[64];
    STR_C2P("Select Clip", title);
    const int32_t chosen =
        CP_STDDLG_ASK_LIST_ITEM(title, &current, uint16_t(list.size()), &list, _MPR_CHOOSE_CLIP_DRAW);
    if (chosen && clip && current < list.size()) *clip = list[current];
    return chosen;
}

uint32_t MPR_DEVICE_PICKER(CLS_ADR *address, uint8_t *name, uint16_t *kind, int32_t emulators)
{
    if (!address || _MPR_SRV_IS_OWN_ADDRESS(address)) return pickLocal(name, kind, emulators);
    return pickRemote(address, name, kind, emulators);
}
