/*
 * hifd.cpp -- the control-surface layer: needs, links, properties, the
 * value law of each control kind, the one-frame poll and firing, the
 * GPI/GPO port device and the preference files.
 */
#include "routers/hifd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "devices/ioport.h"
#include "media/gvr.h"
#include "platform/hid.h"

HIFD_STATE *gHIFD;
HIFD_HANDLERS gHIFD_HANDLERS;

namespace {
const uint8_t kLinksKey[] = "\x0E" "HIFD Links 2.0";
const uint8_t kPropsKey[] = "\x0F" "HIFD Properties";
const uint8_t kExternalsKey[] = "\x0E" "HIFD Externals";
const uint8_t kExitName[] = "\x0B" "HIFD Driver";
const uint8_t kPortName[] = "\x04" "HIFD";
const uint8_t kExtension[] = "\x04" "hifd";
const uint8_t kFileDescription[] = "\x19" "HIFD Settings Export File";
constexpr int16_t kPrefsFolder = 2;      // links and properties
constexpr int16_t kSettingsFolder = 10;  // panel records
constexpr uint32_t kRecordSetup = 4;     // the driver's settings within a panel record
constexpr float kJogDivisor = 100.0f;
const char *const kLocation = "HIFD";

void say(const char *text, int32_t code) { CP_CORE_MESSAGEC(text, code, "", kLocation, 0, CP_MSG_LEVEL_2); }

uint32_t byteSum(const uint8_t *p)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i <= p[0]; i++) s += p[i];
    return s;
}

void pcopyMax(uint8_t *to, const uint8_t *from, uint32_t max)
{
    const uint32_t n = from ? (from[0] > max ? max : from[0]) : 0;
    to[0] = uint8_t(n);
    if (n) memcpy(to + 1, from + 1, n);
}

// Appends up to `room` characters of the text to a length-prefixed name.
void append(uint8_t *name, const uint8_t *text, uint32_t len, uint32_t room)
{
    const uint32_t n = len > room ? room : len;
    memcpy(name + 1 + name[0], text, n);
    name[0] = uint8_t(name[0] + n);
}

bool ensureState()
{
    if (!gHIFD) gHIFD = new (std::nothrow) HIFD_STATE();
    return gHIFD != nullptr;
}

void devicesChanged()
{
    if (gHIFD_HANDLERS.devicesChanged) gHIFD_HANDLERS.devicesChanged();
}

void actionsChanged()
{
    gHIFD->needsChanged = 1;
    if (gHIFD_HANDLERS.actionsChanged) gHIFD_HANDLERS.actionsChanged();
}

const HIFD_CONTROL_PROPERTIES *storedProps(uint32_t id)
{
    for (const HIFD_CONTROL_PROPERTIES &p : gHIFD->props)
        if (p.control == id) return &p;
    return nullptr;
}

/* ---- level sockets ---------------------------------------------------------------------- */

uint32_t levelHook(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                   uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_FILL || !data || !size || *size < sizeof(float)) return 0;
    const float v = reinterpret_cast<HIFD_CONTROL *>(context)->value * HIFD_LEVEL_SCALE;
    memcpy(data, &v, sizeof v);
    *size = sizeof v;
    return 1;
}

void levelSocket(HIFD_CONTROL *c, bool wanted)
{
    if (!wanted) {
        if (c->level) GVR_SOCKET_UNREGISTER(&c->level);
        return;
    }
    if (c->level) return;
    GVR_SOCKET_SETUP s{};
    STR_COPY(s.name, c->device->name);
    const uint8_t dot = '.';
    append(s.name, &dot, 1, 255 - s.name[0]);
    append(s.name, c->name + 1, c->name[0], 255 - s.name[0]);
    s.dataKind = HIFD_LEVEL_TYPE;
    s.keys[0] = HIFD_LEVEL_SUBTYPE;
    s.blockSize = sizeof(float);
    s.tickDivider = 1;   // asked every frame
    c->level = GVR_SOCKET_REGISTER(GVR_DEFAULT_ROUTER, GVR_DIR_OUTPUT, GVR_MODE_TIMER, &s, 0, levelHook,
                                   reinterpret_cast<uintptr_t>(c));
}

/* ---- devices ---------------------------------------------------------------------------- */

void stopDevice(HIFD_DEVICE *d)
{
    for (auto &c : d->controls) levelSocket(c.get(), false);
    d->controls.clear();
    d->shuttle = d->jog = nullptr;
    if (d->port) IOPORT_DISPOSE(&d->port);
    if (d->panel && d->panelKill) d->panelKill(d);
    d->panel = nullptr;
    d->panelIdle = d->panelKill = nullptr;
    PLAT_HID_DISPOSE(&d->hid);
    if (d->kind == HIFD_D_KEYBOARD && gHIFD_HANDLERS.removeKeyboard) gHIFD_HANDLERS.removeKeyboard();
    d->stopped = 1;
}

void portHook(IOPORT *, int32_t message, int32_t channel, int32_t value, uintptr_t refcon)
{
    if (message != IOPORT_MSG_CHANGE || !gHIFD) return;
    auto *d = reinterpret_cast<HIFD_DEVICE *>(refcon);
    if (HIFD_CONTROL *c = HIFD_CONTROL_BY_CODE(d, uint16_t(channel))) HIFD_SET_READING(c, value ? 1 : 0);
}

// The buttons of a port by its kind: (count, first code).
void portButtons(int16_t kind, uint32_t *count, uint16_t *first)
{
    *first = 1;
    switch (kind) {
    case IOPORT_K_DIO48: *count = 48; break;
    case IOPORT_K_PARALLEL: *count = 8; break;
    case IOPORT_K_DIO16: *count = 16; break;
    case IOPORT_K_NONE: *count = 4; break;
    case IOPORT_K_LINES: *count = 2; break;
    case IOPORT_K_TELNET:
        *count = 8;
        *first = 9;
        break;
    default: *count = 1; break;
    }
}

void readExternals()
{
    void *whole = nullptr;
    if (!FT_PREFS_READ(nullptr, 0, kExternalsKey, nullptr, kSettingsFolder, &whole, nullptr) || !whole) {
        MEM_DISPOSE_PTR(&whole);
        return;
    }
    const uint32_t size = MEM_GET_SIZE_PTR(whole);
    if (size % HIFD_PANEL_RECORD_SIZE) say("HIFD Externals: a cut record is left out", int32_t(size));
    const auto *b = static_cast<const uint8_t *>(whole);
    for (uint32_t at = 0; at + HIFD_PANEL_RECORD_SIZE <= size; at += HIFD_PANEL_RECORD_SIZE) {
        const uint16_t kind = CORE_GET_BE16(b + at);
        if (kind == HIFD_D_GPIO) {
            HIFD_ADD_GPIO_DEVICE(b + at);
        } else if (kind == HIFD_D_CONSOLE || kind == HIFD_D_RMC || kind == HIFD_D_BCS) {
            // Kept with its record whether or not its driver starts, so it returns at the next start.
            HIFD_DEVICE *d = HIFD_ADD_DEVICE(kind, nullptr, nullptr);   // its driver names it
            if (!d) continue;
            memcpy(d->record, b + at, HIFD_PANEL_RECORD_SIZE);
            d->stopped = 1;
            if (HIFD_START_PANEL(d)) d->stopped = 0;
        }
    }
    MEM_DISPOSE_PTR(&whole);
}

int32_t pollDue(int32_t, uintptr_t)
{
    _HIFD_IDLE();
    return 0;
}

void exitHook(uint32_t)
{
    if (gHIFD) gHIFD->exitHook = 0;   // the walk that runs it unregisters nothing
    HIFD_KILL();
}

bool held(uint32_t modifier)
{
    if (!modifier) return true;
    const HIFD_CONTROL *m = HIFD_FIND_CONTROL(modifier);
    return !m || m->value != 0.0f;   // a vanished modifier counts as held
}

void callNeed(const HIFD_NEED &n, HIFD_CONTROL *c, HIFD_LINK *l)
{
    if (n.hook) n.hook(c, l, n.code, n.refcon, double(c->value));
}
}  // namespace

/* ---- ids and stored forms -------------------------------------------------------------------- */

uint32_t HIFD_NEED_KEY(const uint8_t *name, uint16_t code) { return ((byteSum(name) & 0xFFFF) << 16) | code; }

uint32_t HIFD_DEVICE_ID(uint32_t kind, const uint8_t *name) { return ((kind & 0xFF) << 24) | ((byteSum(name) & 0xFF) << 16); }

std::vector<uint8_t> HIFD_LINKS_TO_STORED(const std::vector<HIFD_LINK> &links)
{
    std::vector<uint8_t> out(links.size() * HIFD_LINK_SIZE);
    for (size_t i = 0; i < links.size(); i++) {
        const uint32_t w[6] = {links[i].key, links[i].control, links[i].modifiers[0], links[i].modifiers[1],
                               links[i].modifiers[2], links[i].active};
        for (int k = 0; k < 6; k++) CORE_PUT_BE32(&out[i * HIFD_LINK_SIZE + uint32_t(k) * 4], w[k]);
    }
    return out;
}

std::vector<HIFD_LINK> HIFD_LINKS_FROM_STORED(const uint8_t *b, uint32_t size)
{
    std::vector<HIFD_LINK> out;
    for (uint32_t at = 0; b && at + HIFD_LINK_SIZE <= size; at += HIFD_LINK_SIZE) {
        HIFD_LINK l{};
        l.key = CORE_GET_BE32(b + at);
        l.control = CORE_GET_BE32(b + at + 4);
        for (int k = 0; k < 3; k++) l.modifiers[k] = CORE_GET_BE32(b + at + 8 + uint32_t(k) * 4);
        l.active = CORE_GET_BE32(b + at + 20);
        out.push_back(l);
    }
    return out;
}

std::vector<uint8_t> HIFD_PROPS_TO_STORED(const std::vector<HIFD_CONTROL_PROPERTIES> &props)
{
    std::vector<uint8_t> out(props.size() * HIFD_PROPERTIES_SIZE);
    for (size_t i = 0; i < props.size(); i++) {
        uint8_t *o = &out[i * HIFD_PROPERTIES_SIZE];
        CORE_PUT_BE32(o, props[i].control);
        CORE_PUT_BE32(o + 4, uint32_t(props[i].realMin));
        CORE_PUT_BE32(o + 8, uint32_t(props[i].realMax));
        CORE_PUT_BE32(o + 12, uint32_t(props[i].deadZone));
        CORE_PUT_BE32(o + 16, props[i].flags);
        memcpy(o + 20, props[i].reserved, sizeof props[i].reserved);
    }
    return out;
}

std::vector<HIFD_CONTROL_PROPERTIES> HIFD_PROPS_FROM_STORED(const uint8_t *b, uint32_t size)
{
    std::vector<HIFD_CONTROL_PROPERTIES> out;
    for (uint32_t at = 0; b && at + HIFD_PROPERTIES_SIZE <= size; at += HIFD_PROPERTIES_SIZE) {
        HIFD_CONTROL_PROPERTIES p{};
        p.control = CORE_GET_BE32(b + at);
        p.realMin = int32_t(CORE_GET_BE32(b + at + 4));
        p.realMax = int32_t(CORE_GET_BE32(b + at + 8));
        p.deadZone = int32_t(CORE_GET_BE32(b + at + 12));
        p.flags = CORE_GET_BE32(b + at + 16);
        memcpy(p.reserved, b + at + 20, sizeof p.reserved);
        out.push_back(p);
    }
    return out;
}

namespace {
// A whole preference file; a cut tail is logged (and left to the caller
// to skip by reading whole records only).
std::vector<uint8_t> readWhole(const uint8_t *key, int16_t folder, uint32_t record)
{
    std::vector<uint8_t> out;
    void *whole = nullptr;
    if (FT_PREFS_READ(nullptr, 0, key, nullptr, folder, &whole, nullptr) && whole) {
        const uint32_t size = MEM_GET_SIZE_PTR(whole);
        out.assign(static_cast<uint8_t *>(whole), static_cast<uint8_t *>(whole) + size);
        if (size % record) say("A preference file's cut record is left out", int32_t(size));
    }
    MEM_DISPOSE_PTR(&whole);
    return out;
}
}  // namespace

void HIFD_READ_PREFS(void)
{
    if (!gHIFD) return;
    const std::vector<uint8_t> l = readWhole(kLinksKey, kPrefsFolder, HIFD_LINK_SIZE);
    gHIFD->links = HIFD_LINKS_FROM_STORED(l.data(), uint32_t(l.size()));
    const std::vector<uint8_t> p = readWhole(kPropsKey, kPrefsFolder, HIFD_PROPERTIES_SIZE);
    gHIFD->props = HIFD_PROPS_FROM_STORED(p.data(), uint32_t(p.size()));
}

void HIFD_WRITE_PREFS(void)
{
    if (!gHIFD) return;
    const std::vector<uint8_t> l = HIFD_LINKS_TO_STORED(gHIFD->links);
    FT_PREFS_WRITE(l.data(), l.size(), kLinksKey, nullptr, kPrefsFolder, nullptr);
    const std::vector<uint8_t> p = HIFD_PROPS_TO_STORED(gHIFD->props);
    FT_PREFS_WRITE(p.data(), p.size(), kPropsKey, nullptr, kPrefsFolder, nullptr);
}

void HIFD_WRITE_EXTERNALS(void)
{
    if (!gHIFD) return;
    std::vector<uint8_t> out;
    for (const auto &d : gHIFD->devices)
        if (CORE_GET_BE16(d->record)) out.insert(out.end(), d->record, d->record + HIFD_PANEL_RECORD_SIZE);
    FT_PREFS_WRITE(out.data(), out.size(), kExternalsKey, nullptr, kSettingsFolder, nullptr);
}

/* ---- devices and controls ------------------------------------------------------------------- */

HIFD_DEVICE *HIFD_ADD_DEVICE(uint32_t kind, const uint8_t *name, const uint8_t *make)
{
    if (!ensureState()) return nullptr;
    auto d = std::unique_ptr<HIFD_DEVICE>(new (std::nothrow) HIFD_DEVICE());
    if (!d) return nullptr;
    d->kind = kind;
    pcopyMax(d->name, name, 63);
    pcopyMax(d->make, make, 63);
    d->id = HIFD_DEVICE_ID(kind, d->name);
    gHIFD->devices.push_back(std::move(d));
    gHIFD->matchPending = 1;
    return gHIFD->devices.back().get();
}

HIFD_CONTROL *HIFD_ADD_CONTROL(HIFD_DEVICE *d, uint32_t kind, uint32_t caps, const uint8_t *name, uint16_t code,
                               int32_t devMin, int32_t devMax, int32_t centre)
{
    if (!d) return nullptr;
    auto c = std::unique_ptr<HIFD_CONTROL>(new (std::nothrow) HIFD_CONTROL());
    if (!c) return nullptr;
    c->device = d;
    c->kind = kind;
    c->caps = caps;
    pcopyMax(c->name, name, 31);
    c->code = code;
    c->devMin = devMin;
    c->devMax = devMax;
    c->centre = c->raw = c->prevRaw = centre;
    d->controls.push_back(std::move(c));
    HIFD_CONTROL *out = d->controls.back().get();
    out->id = d->id | uint32_t(d->controls.size());
    out->props.control = out->id;
    if (gHIFD) gHIFD->matchPending = 1;
    return out;
}

HIFD_CONTROL *HIFD_FIND_CONTROL(uint32_t id)
{
    if (!gHIFD || !id) return nullptr;
    for (const auto &d : gHIFD->devices)
        for (const auto &c : d->controls)
            if (c->id == id) return c.get();
    return nullptr;
}

HIFD_CONTROL *HIFD_CONTROL_BY_CODE(HIFD_DEVICE *d, uint16_t code)
{
    if (!d) return nullptr;
    for (const auto &c : d->controls)
        if (c->code == code) return c.get();
    return nullptr;
}

void HIFD_SET_READING(HIFD_CONTROL *c, int32_t raw)
{
    if (!c) return;
    c->raw = raw;
    c->changed = 1;
}

HIFD_DEVICE *HIFD_ADD_GPIO_DEVICE(const uint8_t record[HIFD_PANEL_RECORD_SIZE])
{
    IOPORT_SETUP s;
    IOPORT_SETUP_FROM_STORED(record + kRecordSetup, &s);
    HIFD_DEVICE *d = HIFD_ADD_DEVICE(HIFD_D_GPIO, reinterpret_cast<const uint8_t *>("\x0B" "Digital I/O"),
                                     reinterpret_cast<const uint8_t *>("\x09" "Advantech"));
    if (!d) return nullptr;
    memcpy(d->record, record, HIFD_PANEL_RECORD_SIZE);
    CORE_PUT_BE16(d->record, HIFD_D_GPIO);
    d->port = IOPORT_NEW(kPortName, &s, portHook, reinterpret_cast<uintptr_t>(d));
    if (!d->port) {
        // Not shown and not written again at exit.
        HIFD_DEVICE *gone = d;
        HIFD_REMOVE_DEVICE(&gone);
        return nullptr;
    }
    uint32_t count;
    uint16_t first;
    portButtons(d->port->setup.kind, &count, &first);
    for (uint32_t i = 0; i < count; i++) {
        char t[24];
        snprintf(t, sizeof t, "Port #%u", i + 1);
        uint8_t name[16];
        STR_C2P(t, name);
        HIFD_ADD_CONTROL(d, HIFD_K_BUTTON, 0, name, uint16_t(first + i), 0, 1, 0);
    }
    return d;
}

void HIFD_REMOVE_DEVICE(HIFD_DEVICE **device)
{
    if (!device || !*device || !gHIFD) return;
    auto &list = gHIFD->devices;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != *device) continue;
        stopDevice(it->get());
        list.erase(it);
        *device = nullptr;
        HIFD_MATCH_NEEDS();
        devicesChanged();
        return;
    }
}

void HIFD_STOP_DEVICE(HIFD_DEVICE *device)
{
    if (!device || !gHIFD) return;
    for (const auto &d : gHIFD->devices)
        if (d.get() == device) {
            stopDevice(device);
            devicesChanged();
            return;
        }
}

HIFD_DEVICE *HIFD_ADD_PANEL(const uint8_t record[HIFD_PANEL_RECORD_SIZE])
{
    if (!record || !ensureState()) return nullptr;
    const uint16_t kind = CORE_GET_BE16(record);
    HIFD_DEVICE *d = nullptr;
    if (kind == HIFD_D_GPIO) {
        d = HIFD_ADD_GPIO_DEVICE(record);
    } else if (kind == HIFD_D_CONSOLE || kind == HIFD_D_RMC || kind == HIFD_D_BCS) {
        d = HIFD_ADD_DEVICE(kind, nullptr, nullptr);   // its driver names it
        if (d) {
            memcpy(d->record, record, HIFD_PANEL_RECORD_SIZE);
            if (!HIFD_START_PANEL(d)) {
                // Not shown and not written at exit.
                HIFD_REMOVE_DEVICE(&d);
                CP_CORE_ERRORC("[HIFD] The panel's driver could not start", int32_t(kind), kLocation);
            }
        }
    }
    if (d) devicesChanged();
    return d;
}

/* ---- needs ------------------------------------------------------------------------------------ */

int32_t HIFD_ADD_NEEDS(const uint8_t *group, const uint8_t *action, uint32_t code, uint32_t kind,
                       KELD_HIFD_NEED_HOOK hook, uintptr_t refcon)
{
    if (!ensureState()) return 0;
    HIFD_NEED n{};
    static const uint8_t kSeparator[] = " - ";
    if (group) append(n.name, group + 1, group[0], HIFD_NEED_NAME_MAX);
    append(n.name, kSeparator, 3, HIFD_NEED_NAME_MAX - n.name[0]);
    if (action) append(n.name, action + 1, action[0], HIFD_NEED_NAME_MAX - n.name[0]);
    n.code = uint16_t(code);
    n.key = HIFD_NEED_KEY(n.name, n.code);
    n.hook = hook;
    n.refcon = refcon;
    n.kind = kind;
    for (const HIFD_NEED &o : gHIFD->needs)
        if (o.key == n.key) {
            gHIFD->further.push_back(n);
            return 1;
        }
    gHIFD->needs.push_back(n);
    actionsChanged();
    return 1;
}

int32_t HIFD_REMOVE_NEEDS(KELD_HIFD_NEED_HOOK hook, uintptr_t refcon)
{
    if (!hook || !gHIFD) return 0;
    const auto drop = [&](std::vector<HIFD_NEED> &v) {
        std::erase_if(v, [&](const HIFD_NEED &n) { return n.hook == hook && n.refcon == refcon; });
    };
    drop(gHIFD->needs);
    drop(gHIFD->further);
    actionsChanged();
    return 1;
}

void HIFD_MATCH_NEEDS(void)
{
    if (!gHIFD) return;
    for (const auto &d : gHIFD->devices)
        for (const auto &cp : d->controls) {
            HIFD_CONTROL *c = cp.get();
            if (const HIFD_CONTROL_PROPERTIES *p = storedProps(c->id)) {
                c->props = *p;
                c->propsFound = 1;
            } else {
                if (!(c->props.flags & HIFD_PF_PRESET)) {
                    c->props = {};
                    c->props.control = c->id;
                }
                c->propsFound = 0;
            }
            levelSocket(c, (c->props.flags & HIFD_PF_LEVEL) && c->kind == HIFD_K_AXIS);
        }
}

/* ---- values and firing ------------------------------------------------------------------------- */

float _HIFD_CALC_VALUE(HIFD_CONTROL *c)
{
    const uint32_t f = c->props.flags;
    float v;
    if (c->kind == HIFD_K_VALUE) {
        v = float(c->raw);
    } else if (c->kind == HIFD_K_BUTTON) {
        v = c->raw != 0 ? 1.0f : 0.0f;
        if (f & HIFD_PF_REVERSE) v = 1.0f - v;
    } else {
        float max = float(c->props.realMax ? c->props.realMax : c->devMax);
        float min = float(c->props.realMin ? c->props.realMin : c->devMin);
        float cen = float(c->centre), r = float(c->raw);
        const float p = float(c->prevRaw), z = float(c->props.deadZone);
        float divisor, d = 0;
        if (f & HIFD_PF_JOG) {
            d = r - p;
            if (std::fabs(d) > (max - min) * 0.5f) {
                const float wrapped = (max - min + 1) - std::fabs(r - p);
                d = (r - p) > 0 ? -wrapped : wrapped;
            }
            divisor = kJogDivisor;
        } else {
            if (r < min) r = min;
            if (r > max) r = max;
            r -= min;
            cen -= min;
            max -= min;
            divisor = std::fabs(max - 0);
            if (divisor == 0) divisor = 1;
        }
        if (f & HIFD_PF_CENTRED) {
            if (r < cen - z) v = z ? -(1 - r / (cen - z)) : -(1 - r / cen);
            else if (r > cen + z) v = z ? (r - cen - z) / (max - cen - z) : (r - cen) / (max - cen);
            else v = 0;
            if (f & HIFD_PF_REVERSE) v = -v;
        } else {
            v = (f & HIFD_PF_JOG) ? d / divisor : r / divisor;
            if (f & HIFD_PF_REVERSE) v = 1 - v;
        }
    }
    c->value = v;
    return v;
}

namespace {
// Fires the links at the given places of the links block (ascending); a
// place whose link a hook changed is skipped.
void fireLinks(HIFD_CONTROL *c, const uint32_t *places, size_t count)
{
    for (size_t k = 0; k < count && gHIFD; k++) {
        const size_t li = places[k];
        // Hooks may add or remove needs and links: index, never hold on to an element.
        if (li >= gHIFD->links.size() || gHIFD->links[li].control != c->id) continue;
        HIFD_LINK &l = gHIFD->links[li];
        l.active = 1;
        for (uint32_t m : l.modifiers)
            if (!held(m)) {
                l.active = 0;
                break;
            }
        if (!l.active) continue;
        HIFD_LINK copy = l;
        for (size_t i = 0; i < gHIFD->needs.size(); i++)
            if (gHIFD->needs[i].key == copy.key) {
                const HIFD_NEED n = gHIFD->needs[i];
                callNeed(n, c, &copy);
                break;
            }
        for (size_t i = 0; gHIFD && i < gHIFD->further.size(); i++)
            if (gHIFD->further[i].key == copy.key) {
                const HIFD_NEED n = gHIFD->further[i];
                callNeed(n, c, &copy);
            }
    }
}

// The places of each main control's links, for one poll.
std::unordered_map<uint32_t, std::vector<uint32_t>> linkPlaces()
{
    std::unordered_map<uint32_t, std::vector<uint32_t>> out;
    for (size_t i = 0; i < gHIFD->links.size(); i++) out[gHIFD->links[i].control].push_back(uint32_t(i));
    return out;
}
}  // namespace

void _HIFD_TESTCONTROL(HIFD_CONTROL *c)
{
    if (!gHIFD || !c) return;
    std::vector<uint32_t> places;
    for (size_t i = 0; i < gHIFD->links.size(); i++)
        if (gHIFD->links[i].control == c->id) places.push_back(uint32_t(i));
    fireLinks(c, places.data(), places.size());
}

void _HIFD_IDLE(void)
{
    HIFD_STATE *s = gHIFD;
    if (!s) return;
    if (s->matchPending) {
        s->matchPending = 0;
        HIFD_MATCH_NEEDS();
    }
    if (s->savePending) {
        s->savePending = 0;
        HIFD_WRITE_PREFS();
    }
    HIFD_USB_POLL();
    for (size_t di = 0; gHIFD && di < s->devices.size(); di++) {
        HIFD_DEVICE *d = s->devices[di].get();
        if (d->port) IOPORT_IDLE(d->port);
        if (d->panel && d->panelIdle) d->panelIdle(d);
    }
    if (!gHIFD) return;
    std::unordered_map<uint32_t, std::vector<uint32_t>> places;
    bool placed = false;
    for (size_t di = 0; gHIFD && di < s->devices.size(); di++) {
        HIFD_DEVICE *d = s->devices[di].get();
        for (size_t ci = 0; ci < d->controls.size(); ci++) {
            HIFD_CONTROL *c = d->controls[ci].get();
            if (c->releaseBy && TIMEOUT_IS_EXPIRED(c->releaseBy)) {
                c->raw = c->centre;
                c->releaseBy = 0;
                c->changed = 1;
            }
            if (!c->changed) {
                if (c->autoCentreBy && (c->props.flags & HIFD_PF_AUTO_CENTRE) && TIMEOUT_IS_EXPIRED(c->autoCentreBy)) {
                    c->autoCentreBy = 0;
                    if (c->raw != c->centre) {
                        c->centre = c->raw;
                        c->changed = 1;
                    }
                }
                continue;
            }
            const float before = c->value;
            if (_HIFD_CALC_VALUE(c) != before) {
                c->autoCentreBy = TIMEOUT_MARK(0, HIFD_AUTO_CENTRE_SECONDS);
                if (!placed) {
                    places = linkPlaces();
                    placed = true;
                }
                const auto at = places.find(c->id);
                if (at != places.end()) fireLinks(c, at->second.data(), at->second.size());
                if (!gHIFD) return;
                if (c->level) {
                    const float v = c->value * HIFD_LEVEL_SCALE;
                    GVR_SOCKET_PUSH_DATA(c->level, &v, sizeof v, 0, nullptr);
                }
                if (gHIFD_HANDLERS.controlChanged) gHIFD_HANDLERS.controlChanged(c);
            }
            if ((c->caps & HIFD_CAP_MOMENTARY) && c->raw != 0) c->raw = 0;
            else if ((c->props.flags & HIFD_PF_JOG) && c->raw != c->prevRaw) c->changed = 1;
            else c->changed = 0;
            c->prevRaw = c->raw;
        }
    }
}

/* ---- start and stop --------------------------------------------------------------------------- */

int32_t HIFD_INIT(int32_t classes)
{
    if (gHIFD && gHIFD->started) return 1;
    if (!FT_FILETYPE_REGISTER(HIFD_FILE_TYPE, kExtension, kFileDescription)) return 0;
    if (!ensureState()) return 0;
    gHIFD->started = 1;
    if (gHIFD_HANDLERS.openWindow) gHIFD_HANDLERS.openWindow();
    if ((classes & HIFD_INIT_KEYBOARD) && gHIFD_HANDLERS.addKeyboard) gHIFD_HANDLERS.addKeyboard();
    if (classes & HIFD_INIT_USB) HIFD_USB_ADD_DEVICES();
    if (classes & HIFD_INIT_EXTERNALS) readExternals();
    devicesChanged();
    CPD frame{};
    CPD_MAKE_FROM_FRAMES(&frame, 1);
    if (!CP_ASYNC_NEW_INTERVAL(&gHIFD->interval, 0, &frame, pollDue, 0)) {
        gHIFD->interval = nullptr;
        CP_CORE_ERRORC("[HIFD] The control-surface poll could not start", -1, kLocation);
    }
    gHIFD->exitHook = CP_CORE_HOOK_REGISTER_EXTENDED(exitHook, 0, CP_HOOK_LATE_EXIT, kExitName, 1);
    HIFD_READ_PREFS();
    gHIFD->matchPending = 1;
    return 1;
}

void HIFD_KILL(void)
{
    HIFD_STATE *s = gHIFD;
    if (!s) return;
    if (s->started) HIFD_WRITE_EXTERNALS();
    for (auto &d : s->devices) stopDevice(d.get());
    s->devices.clear();
    gHIFD = nullptr;   // the interval's last pass finds nothing to poll
    if (s->interval) CP_ASYNC_ABORT(s->interval, 0);
    if (s->exitHook) CP_CORE_HOOK_UNREGISTER(s->exitHook);
    delete s;
}
