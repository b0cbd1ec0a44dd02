/*
 * prmrec.cpp -- the render job's and the reply records' converters, the
 * job-type and proxy-type tables.
 */
#include "render/prmrec.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// The bytes of a number exchanged: from either order to the other.
template <class T> void swapAt(uint8_t *p, uint32_t off)
{
    uint8_t *at = p + off;
    std::reverse(at, at + sizeof(T));
}
void u32s(uint8_t *p, std::initializer_list<uint32_t> offs)
{
    for (uint32_t o : offs) swapAt<uint32_t>(p, o);
}
void u16s(uint8_t *p, std::initializer_list<uint32_t> offs)
{
    for (uint32_t o : offs) swapAt<uint16_t>(p, o);
}

constexpr uint32_t kType = offsetof(KELD_RFU_JOB, type);
constexpr uint32_t kSpecific = offsetof(KELD_RFU_JOB, u);
constexpr uint32_t kPass = offsetof(KELD_RFU_JOB, u.exp.passThrough);
constexpr uint32_t kSettingsSize = offsetof(KELD_RFU_JOB, u.exp.settingsSize);
constexpr uint32_t kPoster = offsetof(KELD_RFU_JOB, u.stamp.poster);
constexpr uint32_t kInput = offsetof(KELD_RFU_JOB, input);

// Priority and kind mask by type; the last row serves 12 and every other.
constexpr KELD_RFU_TYPE_INFO kJobTypes[] = {
    {KELD_RFU_T_EXPORT, 3, 1, KELD_RFU_KIND_BY_EXPORT},
    {KELD_RFU_T_2, 4, 99, KELD_RFU_KIND_GENERAL},
    {KELD_RFU_T_3, 5, 99, KELD_RFU_KIND_GENERAL},
    {KELD_RFU_T_FLATTEN, 6, 1, KELD_RFU_KIND_GENERAL},
    {KELD_RFU_T_DV, 7, 1, KELD_RFU_KIND_GENERAL},
    {KELD_RFU_T_ARCHIVE, 10, 1, KELD_RFU_KIND_ARCHIVE},
    {KELD_RFU_T_PICTURE_STAMP, 11, 1, KELD_RFU_KIND_GENERAL},
    {KELD_RFU_T_COMMAND, 8, 1, KELD_RFU_KIND_COMMAND},
    {KELD_RFU_T_FILE_COPY, 9, 6, KELD_RFU_KIND_FILE_COPY},
    {KELD_RFU_T_MXF, 2, 99, KELD_RFU_KIND_MXF},
    {KELD_RFU_T_MXF_SOURCE, 2, 99, KELD_RFU_KIND_MXF},
    {0, 2, 99, KELD_RFU_KIND_BY_EXPORT},
};

// Export kinds with machines of their own; every other kind is general.
constexpr struct {
    uint32_t exportKind, mask;
} kExportKinds[] = {
    {7, KELD_RFU_KIND_EXPORT_7},
    {9, KELD_RFU_KIND_EXPORT_9},
    {8, KELD_RFU_KIND_EXPORT_8},
};

// The list's texts for the kind bits 2 to 512, items 37 on.
constexpr uint32_t kKindBits[] = {2, 4, 8, 16, 32, 64, 128, 256, 512};
constexpr int16_t kFirstKindText = 37;

constexpr KELD_PRM_TYPE_INFO kProxyTypes[KELD_PRM_TYPE_COUNT] = {
    {KELD_PRM_WORK_NONE, 0, 0, ".mov"},
    {KELD_PRM_WORK_CHUNKS, KELD_RFU_T_EXPORT, 1, ".mov"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 6, ".avi"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 9, ".mpg"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 7, ".mpg"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 5, ".mp4"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 8, ".wm9"},
    {KELD_PRM_WORK_FLATTEN, KELD_RFU_T_FLATTEN, 0, ".mov"},
    {KELD_PRM_WORK_TRANSCODER_COPY, KELD_RFU_T_COMMAND, 0, ".mov"},
    {KELD_PRM_WORK_PICTURE_STAMP, KELD_RFU_T_PICTURE_STAMP, 0, ".mov"},
    {KELD_PRM_WORK_DV, KELD_RFU_T_DV, 0, ".mov"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 11, ".mov"},
    {KELD_PRM_WORK_TRANSCODER_FLATTEN, KELD_RFU_T_FLATTEN, 0, ".mov"},
    {KELD_PRM_WORK_TRANSCODER_RENDER, KELD_RFU_T_EXPORT, 6, ".mov"},
    {KELD_PRM_WORK_FILE_COPY, KELD_RFU_T_FILE_COPY, 0, ".mov"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 3, ".wav"},
    {KELD_PRM_WORK_RENDER, KELD_RFU_T_EXPORT, 2, ".aiff"},
    {KELD_PRM_WORK_MXF, KELD_RFU_T_MXF, 1, ".mxf"},
    {KELD_PRM_WORK_MXF, KELD_RFU_T_MXF_SOURCE, 1, ".mov"},
};

// Whether bytes [from, from + room) hold a zero.
bool endsWithin(const uint8_t *p, uint32_t from, uint32_t room) { return memchr(p + from, 0, room) != nullptr; }

}  // namespace

int16_t KELD_RFU_JOB_TYPE(const void *job)
{
    if (!job) return 0;
    int16_t type;
    memcpy(&type, static_cast<const uint8_t *>(job) + kType, sizeof type);
    return type > KELD_RFU_T_OTHER_ORDER ? int16_t(__builtin_bswap16(uint16_t(type))) : type;
}

void KELD_RFU_SWIXEL(void *job)
{
    if (!job) return;
    auto *p = static_cast<uint8_t *>(job);
    const int16_t type = KELD_RFU_JOB_TYPE(job);
    u16s(p, {kType});
    u32s(p, {offsetof(KELD_RFU_JOB, reserved), offsetof(KELD_RFU_JOB, reference), offsetof(KELD_RFU_JOB, part)});
    switch (type) {
    case KELD_RFU_T_EXPORT:
    case KELD_RFU_T_MXF:
    case KELD_RFU_T_MXF_SOURCE:
        u32s(p, {kSpecific, kPass, kSpecific + 4, kSpecific + 8, kSpecific + 12});
        u16s(p, {kSettingsSize});
        break;
    case KELD_RFU_T_FLATTEN:
    case KELD_RFU_T_DV:
    case KELD_RFU_T_FILE_COPY:
        u32s(p, {kSpecific, kSpecific + 4, kSpecific + 8, kSpecific + 12});
        break;
    case KELD_RFU_T_PICTURE_STAMP:
        u16s(p, {kSpecific, kSpecific + 2, kSpecific + 4, kSpecific + 6});
        KELD_SWIXEL_POSTER_FRAME(p + kPoster);
        break;
    case KELD_RFU_T_COMMAND:
        u32s(p, {kSpecific, kSpecific + 4});
        break;
    case KELD_RFU_T_12:
        u32s(p, {kInput, kInput + 4});
        break;
    default:
        break;   // 2, 3 and 6: the header only
    }
}

int32_t KELD_RFU_JOB_CHECK(const void *job)
{
    if (!job) return 0;
    const auto *p = static_cast<const uint8_t *>(job);
    switch (KELD_RFU_JOB_TYPE(job)) {
    case KELD_RFU_T_COMMAND:
        return endsWithin(p, offsetof(KELD_RFU_JOB, u.command.line), KELD_RFU_COMMAND_SIZE) ? 1 : 0;
    case KELD_RFU_T_ARCHIVE:
        return endsWithin(p, kInput, KELD_RFU_JOB_SIZE - kInput) ? 1 : 0;
    default:
        return 1;
    }
}

const KELD_RFU_TYPE_INFO *KELD_RFU_TYPE_INFO_GET(int16_t type)
{
    for (const KELD_RFU_TYPE_INFO &t : kJobTypes)
        if (t.type == type) return &t;
    return &kJobTypes[std::size(kJobTypes) - 1];
}

uint32_t KELD_RFU_KIND_MASK(const KELD_RFU_JOB *job)
{
    if (!job) return 0;
    const uint32_t mask = KELD_RFU_TYPE_INFO_GET(job->type)->kindMask;
    if (mask != KELD_RFU_KIND_BY_EXPORT) return mask;
    for (const auto &k : kExportKinds)
        if (k.exportKind == job->u.exp.exportKind) return k.mask;
    return KELD_RFU_KIND_GENERAL;
}

int16_t KELD_RFU_KIND_TEXT_ITEM(uint32_t bit)
{
    for (size_t i = 0; i < std::size(kKindBits); i++)
        if (kKindBits[i] == bit) return int16_t(kFirstKindText + i);
    return 0;
}

const KELD_PRM_TYPE_INFO *KELD_PRM_TYPE_INFO_GET(uint32_t proxyType)
{
    return proxyType < KELD_PRM_TYPE_COUNT ? &kProxyTypes[proxyType] : nullptr;
}

void _KELD_PRM_PROXY_INFO_SWIXEL(void *record)
{
    if (record) u32s(static_cast<uint8_t *>(record), {0, 4, 8});
}

void KELD_PRM_FORMAT_LIST_SWIXEL(void *list, uint32_t size)
{
    if (!list) return;
    auto *p = static_cast<uint8_t *>(list);
    for (uint32_t at = 0; size - at >= KELD_PRM_FORMAT_ENTRY_SIZE; at += KELD_PRM_FORMAT_ENTRY_SIZE)
        swapAt<uint32_t>(p, at);
}
