/*
 * hifdfile.cpp -- the control surfaces' settings export file (hifd.h):
 * written from the links, properties and panel records, read back into
 * the layer.
 *
 * Import walks the records in order. A record whose size does not fit its
 * tag ('hifd' 72, 'hife' 3004, 'hiff' a multiple of 24, 'hifg' of 60) or
 * whose data the file does not hold whole ends the import as "not a
 * settings file"; what was taken before it stays. The 'hifd' header may
 * stop it (byte order, version) or ask (another application's file);
 * once it is accepted the links and properties are emptied and every
 * panel device is stopped until the next start.
 */
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsspec.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/shell.h"
#include "core/strings.h"
#include "routers/hifd.h"

const char *const HIFD_TEXT_NOT_HIFD = "Not an HIFD settings file!";
const char *const HIFD_TEXT_VERSION = "Incorrect HIFD file version!";
const char *const HIFD_TEXT_OTHER_APP =
    "This HIFD file was created by a different application. Do you want to import it anyway?";

namespace {
constexpr uint8_t kBigEndian = 1, kLittleEndian = 2, kVersion = 1;
constexpr uint32_t kNameOffset = 8, kNameSize = 64;
const char *const kLocation = "HIFD";

void putRecord(std::vector<uint8_t> *out, uint32_t tag, const uint8_t *data, uint32_t size)
{
    uint8_t head[HIFD_FILE_RECORD_HEAD];
    CORE_PUT_BE32(head, tag);
    CORE_PUT_BE32(head + 4, size);
    CORE_PUT_BE32(head + 8, 1);
    out->insert(out->end(), head, head + sizeof head);
    if (size) out->insert(out->end(), data, data + size);
}

// Swaps `fields` u32 at the start of every `stride` bytes.
void swapFields(std::vector<uint8_t> *b, uint32_t stride, uint32_t fields)
{
    for (size_t at = 0; at + stride <= b->size(); at += stride)
        for (uint32_t f = 0; f < fields; f++) {
            uint8_t *p = b->data() + at + f * 4;
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
}

bool sizeFits(uint32_t tag, uint32_t size)
{
    switch (tag) {
    case HIFD_TAG_HEADER: return size == HIFD_FILE_HEADER_SIZE;
    case HIFD_TAG_PANEL: return size == HIFD_PANEL_RECORD_SIZE;
    case HIFD_TAG_LINKS: return size % HIFD_LINK_SIZE == 0;
    case HIFD_TAG_PROPERTIES: return size % HIFD_PROPERTIES_SIZE == 0;
    default: return false;
    }
}

// The layer's links and properties emptied, its panel devices stopped.
void clearForImport()
{
    gHIFD->links.clear();
    gHIFD->props.clear();
    for (const auto &d : gHIFD->devices)
        if (CORE_GET_BE16(d->record) && !d->stopped) HIFD_STOP_DEVICE(d.get());
}
}  // namespace

std::vector<uint8_t> HIFD_EXPORT_BYTES(void)
{
    std::vector<uint8_t> out;
    uint8_t head[HIFD_FILE_HEADER_SIZE] = {};
    head[0] = kBigEndian;
    head[1] = kVersion;
    CORE_PUT_BE32(head + 4, ap.creator);
    const uint32_t n = ap.appName[0] < kNameSize - 1 ? ap.appName[0] : kNameSize - 1;
    head[kNameOffset] = uint8_t(n);
    std::memcpy(head + kNameOffset + 1, ap.appName + 1, n);
    putRecord(&out, HIFD_TAG_HEADER, head, sizeof head);
    if (gHIFD) {
        for (const auto &d : gHIFD->devices)
            if (CORE_GET_BE16(d->record)) putRecord(&out, HIFD_TAG_PANEL, d->record, HIFD_PANEL_RECORD_SIZE);
    }
    const std::vector<uint8_t> links = gHIFD ? HIFD_LINKS_TO_STORED(gHIFD->links) : std::vector<uint8_t>();
    putRecord(&out, HIFD_TAG_LINKS, links.data(), uint32_t(links.size()));
    const std::vector<uint8_t> props = gHIFD ? HIFD_PROPS_TO_STORED(gHIFD->props) : std::vector<uint8_t>();
    putRecord(&out, HIFD_TAG_PROPERTIES, props.data(), uint32_t(props.size()));
    return out;
}

int32_t HIFD_EXPORT_FILE(const CP_FSSPEC *spec)
{
    if (!spec) return 0;
    const std::vector<uint8_t> bytes = HIFD_EXPORT_BYTES();
    return FT_WRITE_FILE_REPLACE(spec, bytes.data(), uint32_t(bytes.size()), HIFD_FILE_TYPE, ap.creator,
                                 "[HIFD] The settings could not be exported")
               ? 1
               : 0;
}

int32_t HIFD_IMPORT_BYTES(const uint8_t *bytes, size_t size, HIFD_ASK_PROC ask)
{
    if (!gHIFD) return HIFD_IMPORT_UNREADABLE;   // the layer has not started
    uint8_t order = kBigEndian;
    bool taken = false;
    int32_t result = HIFD_IMPORT_DONE;
    size_t at = 0;
    while (bytes && size - at >= HIFD_FILE_RECORD_HEAD) {
        const uint32_t tag = CORE_GET_BE32(bytes + at);
        const uint32_t itemSize = CORE_GET_BE32(bytes + at + 4);
        at += HIFD_FILE_RECORD_HEAD;
        if (!sizeFits(tag, itemSize) || size - at < itemSize) {
            result = HIFD_IMPORT_NOT_HIFD;
            break;
        }
        std::vector<uint8_t> data(bytes + at, bytes + at + itemSize);
        at += itemSize;
        if (tag == HIFD_TAG_HEADER) {
            order = data[0];
            if (order != kBigEndian && order != kLittleEndian) {
                result = HIFD_IMPORT_NOT_HIFD;
                break;
            }
            if (data[1] != kVersion) {
                result = HIFD_IMPORT_VERSION;
                break;
            }
            if (order == kLittleEndian) swapFields(&data, HIFD_FILE_HEADER_SIZE, 2);   // the creator, second word
            const uint32_t creator = CORE_GET_BE32(data.data() + 4);
            const uint8_t *name = data.data() + kNameOffset;
            const bool sameName = name[0] == ap.appName[0] && std::memcmp(name + 1, ap.appName + 1, name[0]) == 0;
            if (creator != ap.creator || !sameName) {
                uint8_t q[256];
                STR_C2P_MAX(HIFD_TEXT_OTHER_APP, q, 255);
                if (!ask || !ask(q)) {
                    result = HIFD_IMPORT_DECLINED;
                    break;
                }
            }
            clearForImport();
        } else if (tag == HIFD_TAG_LINKS) {
            if (order == kLittleEndian) swapFields(&data, HIFD_LINK_SIZE, 6);
            gHIFD->links = HIFD_LINKS_FROM_STORED(data.data(), itemSize);
            taken = true;
        } else if (tag == HIFD_TAG_PROPERTIES) {
            if (order == kLittleEndian) swapFields(&data, HIFD_PROPERTIES_SIZE, 5);   // the reserved bytes stay
            gHIFD->props = HIFD_PROPS_FROM_STORED(data.data(), itemSize);
            taken = true;
        }
        // 'hife': the panel devices come from the preferences, not from here.
    }
    if (taken) {
        gHIFD->matchPending = 1;
        gHIFD->needsChanged = 1;
        if (gHIFD_HANDLERS.actionsChanged) gHIFD_HANDLERS.actionsChanged();
    }
    if (result == HIFD_IMPORT_DONE) gHIFD->savePending = 1;
    else if (result != HIFD_IMPORT_DECLINED)
        CP_CORE_ERRORC(result == HIFD_IMPORT_VERSION ? HIFD_TEXT_VERSION : HIFD_TEXT_NOT_HIFD, result, kLocation);
    return result;
}

int32_t HIFD_IMPORT_FILE(const CP_FSSPEC *spec, HIFD_ASK_PROC ask)
{
    std::string path;
    if (!spec || FT_SPEC_TO_PATH(spec, path) != 0) return HIFD_IMPORT_UNREADABLE;
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (f) {
        f.seekg(0, std::ios::end);
        const std::streamoff n = f.tellg();
        f.seekg(0);
        if (n >= 0 && uint64_t(n) <= HIFD_FILE_MAX) {
            bytes.resize(size_t(n));
            if (n && !f.read(reinterpret_cast<char *>(bytes.data()), n)) bytes.clear(), f.setstate(std::ios::failbit);
        } else {
            f.setstate(std::ios::failbit);
        }
    }
    if (!f) {
        CP_CORE_ERRORC("[HIFD] The settings file cannot be read", HIFD_IMPORT_UNREADABLE, path.c_str());
        return HIFD_IMPORT_UNREADABLE;
    }
    return HIFD_IMPORT_BYTES(bytes.data(), bytes.size(), ask);
}
