/*
 * matspec.cpp -- material specifications: the component specifications
 * of destinations and sources, file specs completed, clip specifications
 * for the media players, the summary line, and the handles of data blocks.
 */
#include "app/matspec.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/acmlink.h"
#include "app/flav.h"
#include "app/remdata.h"
#include "app/vocab.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/cursor.h"

KELD_MATERIAL_HANDLERS gKELD_MATERIAL_HANDLERS;

namespace {
constexpr uint32_t kBase = KELDREM_BASE_ID;
constexpr uint32_t kData = CP_FOURCC("DATA"), kName = CP_FOURCC("NAME");
constexpr uint32_t kPropsSize = 8368;        // 'DEST' and 'SORC' 'DATA'
constexpr uint32_t kPropsKind = 0, kPropsSlot = 268;
constexpr uint32_t kRecordFlags = NTM_CURS_F_RAW;
constexpr uint32_t kComponentFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;   // 0x81
const char kLocation[] = "KELD MATSPEC";

/* ---- data blocks: slot i + 1 names block i ------------------------------------------ */


uint16_t u16At(const uint8_t *p, uint32_t off)
{
    uint16_t v;
    memcpy(&v, p + off, sizeof v);
    return v;
}

// The tables of a destination (or a source).
struct Side {
    uint32_t table, components, key;
    bool source;
};
constexpr Side kDest = {CP_FOURCC("DEST"), CP_FOURCC("DSTC"), CP_FOURCC("DEST"), false};
constexpr Side kSource = {CP_FOURCC("SORC"), CP_FOURCC("SRCC"), CP_FOURCC("SORC"), true};

// The components' cursor, queried (an empty table is a cursor without
// records); null when it cannot be made or its query fails.
NTM_CURS *componentsOf(const Side &side, uint32_t id, CLS_CLIENT *client)
{
    return NTM_CURS_NEW_WHERE(kBase, side.components, kComponentFlags, client, side.key, id);
}

int32_t toMaterials(const Side &side, uint32_t id, KELD_MATERIAL_SPEC **specs, uint32_t *count, uint8_t *properties,
                    uint8_t *name)
{
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    CLS_CLIENT *client = ctx ? ctx->conn[KELDACM_CONN_RESOURCE] : nullptr;
    std::vector<uint8_t> props(kPropsSize, 0);
    if (!side.source || properties || name) {
        NTM_CURS *r = NTM_CURS_NEW_BY_ID(kBase, side.table, client, id, kRecordFlags);
        if (!r) return 0;
        NTM_CURS_FIELD_GET(r, 0, kData, 0, props.data(), kPropsSize);
        if (properties) memcpy(properties, props.data(), kPropsSize);
        if (name) {
            name[0] = 0;
            NTM_CURS_FIELD_GET(r, 0, kName, 0, name, 64);
        }
        NTM_CURS_DISPOSE(&r);
    }
    if (!specs && !count) return 1;

    NTM_CURS *c = componentsOf(side, id, client);
    if (!c) return 0;
    KELD_MATERIAL_SPEC *array = specs ? *specs : nullptr;
    const uint32_t had = MEM_DB_OBJCOUNT(array, KELD_MATERIAL_SPEC_SIZE);
    uint32_t n = had;
    const uint32_t found = NTM_CURS_RECORD_COUNT(c, 0);
    const uint64_t bytes = (uint64_t(had) + found) * KELD_MATERIAL_SPEC_SIZE;
    if (found && (bytes > UINT32_MAX || !MEM_SET_SIZE_PTR(&array, uint32_t(bytes)))) {
        char info[64];
        snprintf(info, sizeof info, "%u + %u specs", had, found);
        CP_CORE_ERRORC("Out of memory for material specs", -108, info);
    } else {
        const uint16_t kind = u16At(props.data(), kPropsKind);
        const uint32_t slot = kind >= 1 && kind <= 3 ? u16At(props.data(), kPropsSlot) : 0;
        for (uint32_t i = 0; i < found; i++, n++) {
            KELD_MATERIAL_SPEC &s = array[n];
            memset(&s, 0, sizeof s);
            NTM_CURS_FIELD_GET(c, 0, kData, i, &s, KELD_MATERIAL_SPEC_SIZE);
            s.materialId = 0;
            s.name[0] = 0;
            s.masterId = 0;
            if (!side.source) s.slot = slot;
        }
    }
    NTM_CURS_DISPOSE(&c);
    if (count) *count = n;
    if (specs) *specs = array;
    else MEM_DISPOSE_PTR(&array);
    return count ? 1 : 0;
}

void addText(uint8_t *text, const char *piece, uint32_t capacity)
{
    uint8_t p[256];
    STR_C2P(piece, p);
    STR_ADD_MAX(text, p, capacity);
}

void addQuoted(uint8_t *text, const char *before, const uint8_t *name, uint32_t capacity)
{
    addText(text, before, capacity);
    addText(text, "\"", capacity);
    STR_ADD_MAX(text, name, capacity);
    addText(text, "\"", capacity);
}

// " in "container"" and " @ station" of files and storage.
void placeOf(const KELD_MATERIAL_SPEC *s, uint8_t *text, uint32_t capacity, bool station)
{
    if (s->container.present && s->container.name[0]) addQuoted(text, " in ", s->container.name, capacity);
    if (station && s->station.present && s->station.name[0]) {
        addText(text, " @ ", capacity);
        STR_ADD_MAX(text, s->station.name, capacity);
    }
}

void addNamed(uint8_t *text, const char *label, const uint8_t *name, uint32_t capacity)
{
    addText(text, label, capacity);
    STR_ADD_MAX(text, name, capacity);
    addText(text, "]", capacity);
}
}  // namespace

/* ---- operations --------------------------------------------------------------------------- */

int32_t KELD_MATERIAL_DEST2MATERIALS(uint32_t, uint32_t destId, KELD_MATERIAL_SPEC **specs, uint32_t *count,
                                     uint8_t *properties, uint8_t *name)
{
    return toMaterials(kDest, destId, specs, count, properties, name);
}

int32_t KELD_MATERIAL_SOURCE2MATERIALS(uint32_t, uint32_t sourceId, KELD_MATERIAL_SPEC **specs, uint32_t *count,
                                       uint8_t *properties, uint8_t *name)
{
    return toMaterials(kSource, sourceId, specs, count, properties, name);
}

int32_t KELD_MATERIAL_VALIDATE_SPEC(KELD_MATERIAL_SPEC *spec)
{
    if (!spec || spec->kind != KELD_MATERIAL_KIND_FILE) return 1;
    if (!spec->fileName[0] && !(spec->materialFlags & KELD_MATERIAL_MF_NAME_NOT_FILE))
        STR_COPY_MAX(spec->fileName, spec->name, sizeof spec->fileName - 1);
    if (spec->fileName[0]) spec->specFlags |= KELD_MATERIAL_SF_FILE_NAME;
    else spec->specFlags &= ~KELD_MATERIAL_SF_FILE_NAME;
    return 1;
}

int32_t KELD_MATERIAL_TO_MPRSPEC(const KELD_MATERIAL_SPEC *spec, MPR_CLIPSPEC *clip)
{
    if (!spec || !clip) return 0;
    const bool passed = spec->materialFlags & KELD_MATERIAL_MF_PASS;
    // The selection, else the whole duration, as in and out points.
    auto selection = [&] {
        clip->flags |= MPR_CLIP_F_SELECTION;
        clip->timeFlags |= MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
        if (spec->selStart || spec->selLength) {
            clip->inPoint = SMPTE_FRAMES2TIME(spec->selStart);
            clip->outPoint = SMPTE_FRAMES2TIME(spec->selStart + spec->selLength);
        } else {
            clip->outPoint = SMPTE_FRAMES2TIME(CPD_TO_FRAMES(&spec->duration));
        }
    };
    if (spec->containerId) {
        STR_COPY_MAX(clip->name, spec->fileName, sizeof clip->name - 1);
        clip->material[0] = spec->typeWord;
        clip->material[1] = spec->trim[KELD_MATERIAL_TRIM_PLAYER];
        clip->flags |= MPR_CLIP_F_MATERIAL;
        KELD_MATERIAL_CONTAINER co{};
        const bool found = gKELD_MATERIAL_HANDLERS.resolveContainer &&
                           gKELD_MATERIAL_HANDLERS.resolveContainer(spec->containerId, &co);
        if (found && co.kind == KELD_CONTAINER_KIND_FOLDER) {
            STR_COPY_MAX(clip->path, co.path, sizeof clip->path - 1);
            clip->flags |= MPR_CLIP_F_NAME | MPR_CLIP_F_MATERIAL | MPR_CLIP_F_PATH;
            char field[300], fileName[256];
            STR_P2C(spec->fileName, fileName);
            snprintf(field, sizeof field, "[f=%s]", fileName);
            char url[OBJURL_SIZE] = {};
            if (CP_FS_OBJ_OBJURL_CONCAT(co.url, field, url)) {
                memcpy(clip->url, url, sizeof url);
                clip->flags |= MPR_CLIP_F_URL;
            } else {
                CP_CORE_ERRORC("A material's object address is too long", -1, fileName);
            }
            if (spec->trim[KELD_MATERIAL_TRIM_CD_MARK] && co.flavor == CP_FOURCC("CDAU")) {
                clip->flags |= MPR_CLIP_F_SELECTION;
                clip->timeFlags |= MPR_CLIP_T_TRACK;
                clip->cdTrack = uint16_t(spec->cdTrack);
                if (passed) clip->flags |= MPR_CLIP_F_PASSED;
                return 1;
            }
            if (co.flavor == CP_FOURCC("WIRE")) {
                clip->flags |= MPR_CLIP_F_SELECTION;
                clip->timeFlags |= MPR_CLIP_T_IN | MPR_CLIP_T_OUT;
                clip->inPoint = spec->wireIn;
                clip->outPoint = spec->wireOut;
            } else {
                selection();
            }
        } else if (found && co.kind == KELD_CONTAINER_KIND_OTHER) {
            selection();
        }
    } else if (spec->address.kind) {
        clip->flags |= MPR_CLIP_F_URL;
        CLS_ADR_TO_STRING(&spec->address, clip->name);
        if (clip->name[0] > sizeof clip->name - 1) clip->name[0] = sizeof clip->name - 1;
        memcpy(clip->url, &spec->address, sizeof spec->address);
    } else if (spec->materialFlags & KELD_MATERIAL_MF_DATA) {
        uint32_t size = 0;
        const void *data = KELD_MATERIAL_DATA_GET(spec->dataBlock, &size);
        if (size > spec->dataSize) size = spec->dataSize;
        if (!data || !size) {
            CP_CORE_ERRORC("A material's data block is missing", -1, kLocation);
        } else if (const uint32_t copy = KELD_MATERIAL_DATA_NEW(data, size)) {
            clip->material[1] = copy;
            STR_COPY_MAX(clip->name, spec->fileName, sizeof clip->name - 1);
            clip->flags |= MPR_CLIP_F_DATA;
        }
    }
    if (passed) clip->flags |= MPR_CLIP_F_PASSED;
    return int32_t(clip->flags) > 0 ? 1 : 0;
}

void KELD_MATERIAL_2_SUMARY(const KELD_MATERIAL_SPEC *spec, uint8_t *text, uint32_t capacity)
{
    if (!text) return;
    text[0] = 0;
    if (!spec || !spec->kind) return;
    switch (spec->kind) {
    case KELD_MATERIAL_KIND_FILE:
        addText(text, "Material File", capacity);
        if (spec->specFlags & KELD_MATERIAL_SF_FILE_NAME) addQuoted(text, " ", spec->fileName, capacity);
        placeOf(spec, text, capacity, true);
        break;
    case KELD_MATERIAL_KIND_STORAGE:
        addText(text, "External Storage", capacity);
        placeOf(spec, text, capacity, true);
        break;
    case KELD_MATERIAL_KIND_SIGNAL:
        addText(text, "External Signal", capacity);
        placeOf(spec, text, capacity, false);
        if (spec->device.present && spec->device.name[0]) {
            addText(text, " @ ", capacity);
            if (spec->station.present && spec->station.name[0]) {
                STR_ADD_MAX(text, spec->station.name, capacity);
                addText(text, ":", capacity);
            }
            STR_ADD_MAX(text, spec->device.name, capacity);
        } else if (spec->station.present && spec->station.name[0]) {
            addText(text, " @ ", capacity);
            STR_ADD_MAX(text, spec->station.name, capacity);
            if (spec->location2.present && spec->location2.name[0]) {
                addText(text, ".", capacity);
                STR_ADD_MAX(text, spec->location2.name, capacity);
            }
        }
        break;
    case KELD_MATERIAL_KIND_STREAM: {
        addText(text, "Network Stream @ ", capacity);
        uint8_t adr[256];
        CLS_ADR_TO_STRING(&spec->address, adr);
        STR_ADD_MAX(text, adr, capacity);
        break;
    }
    default: break;
    }
    uint8_t name[256];
    if (spec->component) {
        KELD_COMP_2_TEXT(spec->component, name);
        addNamed(text, " C=[", name, capacity);
    }
    if (spec->flavor) {
        KELD_FLAV_2_TEXT(spec->flavor, name, nullptr);
        addNamed(text, " F=[", name, capacity);
    }
    if (spec->track) {
        KELD_TRCK_2_TEXT(spec->track, name);
        addNamed(text, " T=[", name, capacity);
    }
}
