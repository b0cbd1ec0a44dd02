/*
 * devxml.cpp -- device descriptions imported from XML.
 */
#include "ui/app/devxml.h"

#include <cstring>
#include <string>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/flav.h"
#include "app/remdata.h"
#include "app/vocab.h"
#include "comm/client.h"
#include "comm/xmlnav.h"
#include "comm/xmlparse.h"
#include "controls/stddlg.h"
#include "controls/treeview.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {
// Turns an XML description of devices into records of the resource base. KELD_CONFIG_FROM_XML
// parses the file and hands each device element to _KELD_CONFIG_XML_ADD_DEVICE, which opens four
// cursors, fills their selections and inserts them at the end. The order counts: the device needs
// its record id before connectors and components can refer to it, and the connectors must be in
// their selection before a transcoder's conversions look them up by label. One Device struct
// carries cursors, id, name and counters through these steps.
constexpr uint32_t kBase = KELDREM_BASE_ID;
constexpr uint32_t kImportFlags = XML_F_CLOSE_HIDES | XML_F_SHOW_PREFERRED;
constexpr uint32_t kName = CP_FOURCC("NAME"), kKind = CP_FOURCC("KIND"), kFlag = CP_FOURCC("FLAG"),
                   kData = CP_FOURCC("DATA"), kDesc = CP_FOURCC("DESC"), kFlav = CP_FOURCC("FLAV"),
                   kDeve = CP_FOURCC("DEVE"), kDevi = CP_FOURCC("DEVI");

// Returns the caller's buffer so that the call can stand inside an argument list. No size is
// passed, so out must have room for the text and its length byte: "output" needs at least 7 of the
// 16 bytes addConnector gives it.
uint8_t *pstr(const char *s, uint8_t *out)
{
    STR_C2P(s, out);
    return out;
}

// A null item counts as no match, so callers may pass whatever the navigation left behind.
bool named(const XML_ITEM *d, const char *name)
{
    uint8_t n[256];
    return d && STR_COMPARE_CASE(d->name, pstr(name, n)) == 0;
}

// The child element called name, or null.
XML_NODE *child(XML_PARSER *p, XML_NODE *parent, const char *name, char **content = nullptr)
{
    uint8_t n[256];
    return XML_NAVIGATE_GET_ELEMENT_BY_NAME(p, parent, XML_MOVE_CHILD, pstr(name, n), nullptr, content, nullptr);
}

// The text of the child element called name, length-prefixed and cut to
// 255 characters; false when there is no such child.
bool childText(XML_PARSER *p, XML_NODE *parent, const char *name, uint8_t *text)
{
    char *content = nullptr;
    // Set before the lookup, so a missing child gives an empty text and not the previous one;
    // addConnector reads several children into the same buffer.
    text[0] = 0;
    if (!child(p, parent, name, &content)) return false;
    // An element without content still returns true, with length 0. Callers that need a real value
    // also test the length byte.
    if (content) STR_C2P_MAX(content, text, 255);
    return true;
}

// A text into a field of selection record i; the field's size cuts it.
void setText(NTM_CURS *c, uint32_t field, uint32_t i, const uint8_t *text)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, text, 0, NTM_CURS_SET_QUIET);
}
void setValue(NTM_CURS *c, uint32_t field, uint32_t i, uint32_t v) { NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, i, v); }

// Walks the children of the element `list` called childName while they
// keep that name; the first must have it.
template <class Each> void walk(XML_PARSER *p, XML_NODE *list, const char *childName, Each each)
{
    // child() gives null when the enclosing list element is absent; nothing is visited then.
    if (!list) return;
    XML_ITEM *d = nullptr;
    // The item d belongs to the node just returned and is tested before each call. The first
    // sibling that fails the test ends the walk, so two connectors, something else and a third
    // connector give two calls.
    for (XML_NODE *i = XML_NAVIGATE_GET_ELEMENT(p, list, XML_MOVE_CHILD, &d, nullptr, nullptr); i && named(d, childName);
         i = XML_NAVIGATE_GET_ELEMENT(p, i, XML_MOVE_NEXT, &d, nullptr, nullptr))
        each(i);
}

// A new selection record with a fresh id; its index.
bool appendRecord(NTM_CURS *c, bool withId, uint32_t *index)
{
    // On failure index is not written, so callers have to leave at once. On success the new record
    // is the last one: the first record of an empty selection gets index 0.
    if (!NTM_CURS_SELECTION_CREATE_MORE(c, 1, withId ? 1 : 0)) return false;
    *index = c->selectionCount - 1;
    return true;
}

// The client of the connection handle the client information gives the
// resource manager; null for a local module. False when the handle names
// no live client.
bool resourceClient(const KELDACM_CLIENT_INFO *info, CLS_CLIENT **out)
{
    *out = nullptr;
    const uint32_t handle = info ? info->conn[KELDACM_CONN_RESOURCE] : 0;
    // Missing client information and a zero handle both mean the local module, which is a success
    // with a null client.
    if (!handle) return true;
    for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next))
        if (c->handle == handle) {
            *out = c;
            return true;
        }
    // A handle without a client must not pass as null with true, or the device would be written to
    // the local module instead.
    return false;
}

// One component type: the XML value, the text between device name and number, and the kind stored
// in the record. The position in kTypes also selects the counter in Device::counts.
struct ComponentType {
    const char *type, *label;
    uint16_t kind;
};
// The labels bring their own spaces: the second router of a device named Rack becomes "Rack -
// Router 2".
constexpr ComponentType kTypes[] = {
    {"router", " - Router ", KELD_DEVXML_KIND_ROUTER},
    {"tuner", " - Tuner ", KELD_DEVXML_KIND_TUNER},
    {"gpi", " - GPI ", KELD_DEVXML_KIND_GPI},
    {"transcoder", " - Transcoder ", KELD_DEVXML_KIND_TRANSCODER},
};
// Also sizes Device::counts, so a new row in kTypes gets its counter without a further change.
constexpr uint32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

// The state of one device's import. An id of 0 means that no device record was made, and then
// nothing below the name is read. There is no destructor: once the cursors are open, each way out
// has to pass closeAll.
struct Device {
    XML_PARSER *p;
    KELDACM_CLIENT_INFO *info;
    bool interactive;
    uint32_t id = 0;
    uint8_t name[256] = {};
    NTM_CURS *deve = nullptr, *devp = nullptr, *devi = nullptr, *devt = nullptr;
    uint32_t counts[kTypeCount] = {};
};

// Makes one 'DEVP' record tied to the device by id, then fills it field by field. A child element
// that is missing leaves its field as the new record had it.
void addConnector(Device &d, XML_NODE *e)
{
    uint32_t i;
    if (!appendRecord(d.devp, true, &i)) return;
    setValue(d.devp, kDeve, i, d.id);
    uint8_t t[256];
    if (childText(d.p, e, "label", t)) setText(d.devp, kName, i, t);
    if (childText(d.p, e, "direction", t)) {
        uint8_t in[16], out[16];
        // An unknown or empty direction becomes KELD_DEVXML_OTHER; with no direction element at
        // all the kind is not set.
        const uint16_t kind = STR_COMPARE(t, pstr("input", in)) == 0    ? KELD_DEVXML_INPUT
                              : STR_COMPARE(t, pstr("output", out)) == 0 ? KELD_DEVXML_OUTPUT
                                                                         : KELD_DEVXML_OTHER;
        setValue(d.devp, kKind, i, kind);
    }
    uint32_t flavour = 0;
    // The flavour is stored only when the conversion reports success.
    if (childText(d.p, e, "format", t) && KELD_TEXT_2_FLAV(&flavour, t, nullptr)) setValue(d.devp, kFlav, i, flavour);
}

// A media player as a transcoder: asked for when the import is interactive
// and the resource manager is this station's own.
void pickPlayer(Device &d, uint8_t *setup, uint8_t *name)
{
    // When one of these conditions holds, setup and name stay as the caller made them: control
    // kind 1, player id 0, an empty player name and the numbered component name.
    if (!d.interactive || (d.info && d.info->conn[KELDACM_CONN_RESOURCE]) || !gKELD_APPL_PLAYERS.mprDevicePicker)
        return;
    uint8_t player[256] = {};
    const uint32_t id = gKELD_APPL_PLAYERS.mprDevicePicker(player);
    // Lowering the length byte is enough to cut a length-prefixed text. With at most 63 characters
    // the copy below takes at most 64 bytes, offsets 8 to 71 of the block.
    if (player[0] > KELD_DEVXML_PLAYER_NAME_MAX) player[0] = KELD_DEVXML_PLAYER_NAME_MAX;
    memcpy(setup + KELD_DEVXML_PLAYER_ID, &id, sizeof id);
    memcpy(setup + KELD_DEVXML_PLAYER_NAME, player, player[0] + 1u);
    if (player[0]) STR_SET_TEXT(name, "MPR - " + STR_TEXT(player), 255);
}

// Makes one 'DEVI' record, names it after the device and the type's running number, and writes its
// setup block. A transcoder goes on to its conversions, which refer back to this record.
void addComponent(Device &d, XML_NODE *e)
{
    uint32_t i;
    if (!appendRecord(d.devi, true, &i)) return;
    // The conversion records name their component by this id, not by its index in the selection.
    const uint32_t componentId = NTM_CURS_RECORD_GET_ID(d.devi, 1, i);
    setValue(d.devi, kDeve, i, d.id);
    setValue(d.devi, kDesc, i, 0);
    setValue(d.devi, kFlag, i, 0);
    uint8_t type[256];
    // Without a type element the record stays, but gets no kind, name or setup block.
    if (!childText(d.p, e, "type", type)) return;
    // Zeroed as a whole because the full 2000 bytes are written for every type, though only a
    // transcoder puts values in.
    uint8_t setup[KELD_DEVXML_SETUP_SIZE] = {};
    const ComponentType *known = nullptr;
    for (uint32_t k = 0; k < kTypeCount && !known; k++) {
        uint8_t t[32];
        if (STR_COMPARE(type, pstr(kTypes[k].type, t)) == 0) known = &kTypes[k];
    }
    if (!known) {   // an unknown type: no kind of its own, nothing set up
        setValue(d.devi, kKind, i, KELD_DEVXML_KIND_UNKNOWN);
        NTM_CURS_FIELD_SET_EXTENDED(d.devi, 1, kData, i, setup, sizeof setup, NTM_CURS_SET_QUIET);
        return;
    }
    // The pointer difference is the row in kTypes. Each type counts from 1 on its own: router,
    // tuner, router are numbered 1, 1, 2.
    const uint32_t n = ++d.counts[known - kTypes];
    uint8_t name[256];
    STR_SET_TEXT(name, STR_TEXT(d.name) + known->label + std::to_string(n), 255);
    const bool transcoder = known->kind == KELD_DEVXML_KIND_TRANSCODER;
    if (transcoder) {
        uint8_t control[256], mpr[8];
        // Only the value "mpr" selects a media player; a missing or different control element
        // gives the plain transcoder kind.
        const bool player = childText(d.p, e, "control", control) && STR_COMPARE(control, pstr("mpr", mpr)) == 0;
        const uint16_t kind = player ? KELD_DEVXML_CONTROL_MPR : KELD_DEVXML_CONTROL_TRANSCODER;
        memcpy(setup, &kind, sizeof kind);
        if (player) pickPlayer(d, setup, name);
    }
    setValue(d.devi, kKind, i, known->kind);
    // Stored after pickPlayer, which may have replaced the numbered name with the player's.
    setText(d.devi, kName, i, name);
    NTM_CURS_FIELD_SET_EXTENDED(d.devi, 1, kData, i, setup, sizeof setup, NTM_CURS_SET_QUIET);
    if (transcoder) _KELD_CONFIG_XML_ADD_TRANSCODER_COMPONENTS(d.p, e, d.info, componentId, d.devt, d.devp);
}

// One side of a conversion: the connector named by connectorTag, else the
// format named by formatTag with no connector.
void conversionSide(XML_PARSER *p, XML_NODE *e, NTM_CURS *devt, uint32_t i, NTM_CURS *devp, const char *connectorTag,
                    const char *formatTag, uint32_t connectorField, uint32_t formatField)
{
    uint8_t t[256];
    // The connector element decides by its presence: the format element is then not read, and if
    // the label is unknown neither field is set.
    if (childText(p, e, connectorTag, t)) {
        uint32_t format = 0, id = 0;
        if (_KELD_CONFIG_XML_FIND_CONNECTOR_BY_NAME(devp, t, &format, &id)) {
            setValue(devt, connectorField, i, id);
            // The conversion takes over the format recorded for the connector itself.
            setValue(devt, formatField, i, format);
        }
        return;
    }
    // Zero stands for no connector and is written even when the format element is missing too.
    setValue(devt, connectorField, i, 0);
    if (childText(p, e, formatTag, t)) {
        uint32_t flavour = 0;
        KELD_TEXT_2_FLAV(&flavour, t, nullptr);
        setValue(devt, formatField, i, flavour);
    }
}

// The cursors are opened in a chain, so after a failure the later ones are still null and are
// skipped.
void closeAll(Device &d)
{
    for (NTM_CURS **c : {&d.deve, &d.devp, &d.devi, &d.devt})
        if (*c) NTM_CURS_DISPOSE(c);
}
}  // namespace

// Searches the selection, so it finds the connectors of the device being read although they are
// not inserted yet. Either output may be null, and neither is written when the result is 0.
int32_t _KELD_CONFIG_XML_FIND_CONNECTOR_BY_NAME(NTM_CURS *connectors, const uint8_t *label, uint32_t *format,
                                                uint32_t *id)
{
    if (!connectors || !label) return 0;
    for (uint32_t i = 0; i < connectors->selectionCount; i++) {
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(connectors, 1, kName, i, name, sizeof name);
        if (STR_COMPARE(name, label) != 0) continue;
        if (format) {
            *format = 0;
            NTM_CURS_FIELD_GET(connectors, 1, kFlav, i, format, sizeof *format);
        }
        if (id) *id = NTM_CURS_RECORD_GET_ID(connectors, 1, i);
        return 1;
    }
    return 0;
}

int32_t _KELD_CONFIG_XML_ADD_TRANSCODER_COMPONENTS(XML_PARSER *p, XML_NODE *component, KELDACM_CLIENT_INFO *,
                                                   uint32_t componentId, NTM_CURS *devt, NTM_CURS *devp)
{
    walk(p, child(p, component, "transcodercomponents"), "transcodercomponent", [&](XML_NODE *e) {
        uint32_t i;
        // This leaves only the current element; the walk goes on with the next one.
        if (!appendRecord(devt, false, &i)) return;   // the engine gives the ids
        setValue(devt, kDevi, i, componentId);
        setValue(devt, kFlag, i, 0);
        uint8_t t[256];
        uint32_t track = 0;
        if (childText(p, e, "srctrack", t)) {
            KELD_TEXT_2_TRACK(&track, t);
            setValue(devt, CP_FOURCC("TRCK"), i, track);
        }
        if (childText(p, e, "dsttrack", t)) {
            KELD_TEXT_2_TRACK(&track, t);
            setValue(devt, CP_FOURCC("ID  "), i, track);
        }
        // The source side fills 'FROM' and 'FLAV', the destination side 'TO  ' and 'DATA'. In this
        // table 'DATA' therefore holds the destination's format, not a setup block.
        conversionSide(p, e, devt, i, devp, "srcconnector", "srcformat", CP_FOURCC("FROM"), kFlav);
        conversionSide(p, e, devt, i, devp, "dstconnector", "dstformat", CP_FOURCC("TO  "), kData);
    });
    return 1;
}

int32_t _KELD_CONFIG_XML_ADD_DEVICE(XML_PARSER *p, XML_NODE *device, KELDACM_CLIENT_INFO *info, int32_t interactive)
{
    Device d{p, info, interactive != 0};
    CLS_CLIENT *client = nullptr;
    // Settled before a cursor is opened, so this way out has nothing to dispose of.
    if (!resourceClient(info, &client)) {
        CP_CORE_ERRORC("Device import: the resource manager's connection is gone", -1, nullptr);
        return 0;
    }
    // The device row in the view layout: its location goes by name.
    d.deve = NTM_CURS_NEW(kBase, kDeve, 0, client, nullptr, 0);
    // Each cursor is opened only if the one before it was, so the single test of devt below covers
    // all four.
    d.devp = d.deve ? NTM_CURS_NEW(kBase, CP_FOURCC("DEVP"), NTM_CURS_F_RAW, client, nullptr, 0) : nullptr;
    d.devi = d.devp ? NTM_CURS_NEW(kBase, kDevi, NTM_CURS_F_RAW, client, nullptr, 0) : nullptr;
    d.devt = d.devi ? NTM_CURS_NEW(kBase, CP_FOURCC("DEVT"), NTM_CURS_F_RAW, client, nullptr, 0) : nullptr;
    if (!d.devt) {
        closeAll(d);
        CP_CORE_ERRORC("Device import: the device tables cannot be opened", -1, nullptr);
        return 0;
    }
    // The name element is required: without it no record is made, the id stays 0 and nothing is
    // inserted, yet the result is still 1.
    if (childText(p, device, "name", d.name) && NTM_CURS_SELECTION_CREATE(d.deve, 1, 1)) {
        d.id = NTM_CURS_RECORD_GET_ID(d.deve, 1, 0);
        if (d.interactive) {
            uint8_t prompt[64];
            // The dialog works on d.name itself, before it is stored and before components build
            // their own names from it.
            CP_STDDLG_ASK_STRING(d.name, pstr("Specify Device Name:", prompt));
        }
        setText(d.deve, kName, 0, d.name);
    }
    if (d.id) {
        uint8_t t[256];
        // An empty brand or type number is treated like a missing one, while the three texts
        // further down are stored even when empty.
        if (childText(p, device, "brand", t) && t[0]) setText(d.deve, kKind, 0, t);
        if (childText(p, device, "typenr", t) && t[0]) setText(d.deve, CP_FOURCC("TYPE"), 0, t);
        if (!d.interactive) {
            if (childText(p, device, "serialnum", t)) setText(d.deve, CP_FOURCC("SERI"), 0, t);
            if (childText(p, device, "description", t)) setText(d.deve, kDesc, 0, t);
            if (childText(p, device, "location", t)) setText(d.deve, CP_FOURCC("LOCA"), 0, t);
        }
        // Connectors come first because a transcoder among the components resolves its connector
        // labels against d.devp as it is read.
        walk(p, child(p, device, "connectors"), "connector", [&](XML_NODE *e) { addConnector(d, e); });
        walk(p, child(p, device, "devicecomponents"), "devicecomponent", [&](XML_NODE *e) { addComponent(d, e); });
    }
    // Inserted only now, when the records already hold the ids that link them. The cursors are
    // known to be open here; an empty selection is skipped.
    for (NTM_CURS *c : {d.deve, d.devp, d.devi, d.devt})
        if (c->selectionCount) NTM_CURS_SELECTION_INSERT(c, 0);
    closeAll(d);
    return 1;
}

void KELD_CONFIG_FROM_XML(const CP_FSSPEC *file, KELDACM_CLIENT_INFO *info)
{
    uint8_t title[32];
    XML_PARSER *p = XML_PARSE_INIT(pstr("XML Import", title), kImportFlags);
    if (!p) return;
    XML_ITEM *root = nullptr;
    // If parsing fails, top is null, both branches below are passed over and the parser is still
    // released at the end.
    XML_NODE *top = XML_PARSE_FILE(p, file) ? XML_NAVIGATE_GET_ELEMENT(p, nullptr, 0, &root, nullptr, nullptr) : nullptr;
    if (top && named(root, "devices")) {
        XML_ITEM *d = nullptr;
        // Unlike walk, this loop does not stop at another name: every child element is taken as a
        // device and other nodes are skipped. The result is not tested, so one failed device does
        // not end the import.
        for (XML_NODE *e = XML_NAVIGATE_GET_ELEMENT(p, top, XML_MOVE_CHILD, &d, nullptr, nullptr); e;
             e = XML_NAVIGATE_GET_ELEMENT(p, e, XML_MOVE_NEXT, &d, nullptr, nullptr))
            if (e->kind == XML_K_ELEMENT) _KELD_CONFIG_XML_ADD_DEVICE(p, e, info, 0);
    } else if (top && named(root, "device")) {
        _KELD_CONFIG_XML_ADD_DEVICE(p, top, info, 1);
    }   // "config" and anything else: nothing to import
    XML_PARSE_KILL(p);
}
