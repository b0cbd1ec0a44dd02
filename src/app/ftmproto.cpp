/*
 * ftmproto.cpp -- the file transfer manager's message layouts: one
 * constant row per code with its size, marker, converted numbers and text
 * slots; the conversion and the check walk the row, never the code.
 */
#include "app/ftmproto.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/byteorder.h"
#include "core/message.h"

namespace {

// The 520-byte agent address at `at`: in its CLS_ADR (at +64) the two
// look-up words, the port and the kind, and the four IPv4 words.
#define FTM_AGENT_ADR_FIELDS(at)                                                                       \
    {uint16_t((at) + 64 + 100), 2}, {uint16_t((at) + 64 + 102), 2}, {uint16_t((at) + 64 + 172), 2},    \
        {uint16_t((at) + 64 + 454), 2}, {uint16_t((at) + 64 + 240), 4}, {uint16_t((at) + 64 + 244), 4}, \
        {uint16_t((at) + 64 + 248), 4}, { uint16_t((at) + 64 + 252), 4 }

// The marker is itself in the list, so a converted message reads 1 afterwards like one from a
// station of the same order. The version at 2 is converted too; single bytes and texts are never
// listed.
const FTM_MSG_FIELD kAgentInfoReq[] = {{0, 2}, {2, 2}, {68, 4}};
const FTM_MSG_SLOT kAgentInfoReqSlots[] = {{4, 64, FTM_SLOT_PSTR}};
const FTM_MSG_FIELD kAgentInfoRep[] = {{0, 2}, {2, 2}};
const FTM_MSG_SLOT kAgentInfoRepSlots[] = {{4, 64, FTM_SLOT_PSTR}, {68, 500, FTM_SLOT_CSTR}};
const FTM_MSG_FIELD kPathReq[] = {{0, 2}, {4, 4}, {8, 4}};
const FTM_MSG_SLOT kPathReqSlots[] = {{12, 500, FTM_SLOT_CSTR}, {512, 500, FTM_SLOT_CSTR}};
const FTM_MSG_FIELD kPathRep[] = {{0, 2}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}};
const FTM_MSG_FIELD kTransferReq[] = {{0, 2},  {4, 4},  {8, 4},  {12, 4}, {16, 4},
                                      {20, 4}, {24, 4}, FTM_AGENT_ADR_FIELDS(1028)};
// The last slot is the host text inside the destination agent's address: 1028 for the agent, 64
// for its name, 108 into the CLS_ADR, so offset 1200.
const FTM_MSG_SLOT kTransferReqSlots[] = {{28, 500, FTM_SLOT_CSTR},
                                          {528, 500, FTM_SLOT_CSTR},
                                          {1028, 64, FTM_SLOT_PSTR},
                                          {1028 + 64 + 108, 64, FTM_SLOT_PSTR}};
const FTM_MSG_FIELD kTransferRep[] = {{0, 2}, {4, 4}, {8, 4}};
// The accepted byte at 12 needs no conversion and is not listed; the text starts right after it at
// 13 and fills the record to its 80 bytes.
const FTM_MSG_SLOT kTransferRepSlots[] = {{13, 67, FTM_SLOT_PSTR}};
const FTM_MSG_FIELD kOpenReq[] = {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 8}, {584, 4}};
const FTM_MSG_SLOT kOpenReqSlots[] = {{20, 500, FTM_SLOT_CSTR}, {520, 64, FTM_SLOT_PSTR}};
const FTM_MSG_FIELD kOpenRep[] = {{0, 2}, {68, 8}, {76, 2}};
const FTM_MSG_SLOT kOpenRepSlots[] = {{3, 65, FTM_SLOT_PSTR}};
// The marker sits at 8 here because 8 link bytes come first. A number not listed, such as the
// state at 16, keeps the sender's byte order.
const FTM_MSG_FIELD kBlock[] = {{8, 2}, {12, 4}, {32, 4}, {24, 8}};
const FTM_MSG_FIELD kBlockRep[] = {{0, 2}, {4, 4}};
const FTM_MSG_FIELD kDone[] = {{0, 2}, {4, 4}, {8, 4}};
const FTM_MSG_SLOT kDoneSlots[] = {{12, 64, FTM_SLOT_PSTR}};
const FTM_MSG_FIELD kClientInfo[] = {{0, 2}, {2, 2}, {324, 4}, {328, 4}};
const FTM_MSG_SLOT kClientInfoSlots[] = {{4, 64, FTM_SLOT_PSTR}, {68, 256, FTM_SLOT_PSTR}};
const FTM_MSG_FIELD kClientInfoRep[] = {{0, 2}, {2, 2}};

// The row's counts come from std::size, so a field or slot added to an array is picked up without
// touching the row. Both arguments must be real arrays, not pointers; #c gives the name used in
// refusals.
#define FTM_ROW(c, n, at, v, fl, sl) {c, #c, n, at, v, fl, uint16_t(std::size(fl)), sl, uint16_t(std::size(sl))}
#define FTM_ROW_NOSLOTS(c, n, at, v, fl) {c, #c, n, at, v, fl, uint16_t(std::size(fl)), nullptr, 0}

// Searched by code, so the order of rows has no meaning. Each size must match its packed struct,
// because the size check, the zeroing and the conversion all rely on it. The file-done row has
// marker position -1 and passes with size 0 and no data.
const FTM_MSG_LAYOUT kLayouts[] = {
    FTM_ROW(FTM_REQUEST_AGENT_INFO, 72, 0, 1, kAgentInfoReq, kAgentInfoReqSlots),
    FTM_ROW(FTM_REPLY_AGENT_INFO, 568, 0, 1, kAgentInfoRep, kAgentInfoRepSlots),
    FTM_ROW(FTM_REQUEST_OBJECT_PATH, 1012, 0, 0, kPathReq, kPathReqSlots),
    FTM_ROW_NOSLOTS(FTM_REPLY_OBJECT_PATH, 24, 0, 0, kPathRep),
    FTM_ROW(FTM_REQUEST_TRANSFER, 1548, 0, 0, kTransferReq, kTransferReqSlots),
    FTM_ROW(FTM_REPLY_TRANSFER, 80, 0, 0, kTransferRep, kTransferRepSlots),
    FTM_ROW(FTM_REQUEST_OPEN_FILE_LOCAL, 588, 0, 1, kOpenReq, kOpenReqSlots),
    FTM_ROW(FTM_REQUEST_OPEN_FILE, 588, 0, 1, kOpenReq, kOpenReqSlots),
    FTM_ROW(FTM_REPLY_OPEN_FILE_LOCAL, 1104, 0, 0, kOpenRep, kOpenRepSlots),
    FTM_ROW(FTM_REPLY_OPEN_FILE, 1104, 0, 0, kOpenRep, kOpenRepSlots),
    FTM_ROW_NOSLOTS(FTM_REQUEST_FILE_BLOCK_LOCAL, FTM_BLOCK_SIZE, 8, 0, kBlock),
    FTM_ROW_NOSLOTS(FTM_REQUEST_FILE_BLOCK, FTM_BLOCK_SIZE, 8, 0, kBlock),
    FTM_ROW_NOSLOTS(FTM_REPLY_FILE_BLOCK_LOCAL, 12, 0, 0, kBlockRep),
    FTM_ROW_NOSLOTS(FTM_REPLY_FILE_BLOCK, 12, 0, 0, kBlockRep),
    {FTM_FILE_DONE, "FTM_FILE_DONE", 0, -1, 0, nullptr, 0, nullptr, 0},
    FTM_ROW(FTM_TRANSFER_DONE, 76, 0, 0, kDone, kDoneSlots),
    FTM_ROW(FTM_CLIENT_INFO, 332, 0, 1, kClientInfo, kClientInfoSlots),
    FTM_ROW_NOSLOTS(FTM_REPLY_CLIENT_INFO, 4, 0, 1, kClientInfoRep),
    FTM_ROW(FTM_REQUEST_CLIENT_TRANSFER, 1548, 0, 0, kTransferReq, kTransferReqSlots),
};

// Goes through memcpy since wire offsets need not be aligned: the open request has its 8-byte size
// at offset 12. A width other than 2, 4 or 8 changes nothing.
void swapAt(uint8_t *p, uint8_t width)
{
    switch (width) {
    case 2: { uint16_t v; memcpy(&v, p, 2); v = __builtin_bswap16(v); memcpy(p, &v, 2); break; }
    case 4: { uint32_t v; memcpy(&v, p, 4); v = __builtin_bswap32(v); memcpy(p, &v, 4); break; }
    case 8: { uint64_t v; memcpy(&v, p, 8); v = __builtin_bswap64(v); memcpy(p, &v, 8); break; }
    default: break;
    }
}

// Checks no bounds, so callers compare the message's size with the layout's first.
void swapLayout(const FTM_MSG_LAYOUT *l, uint8_t *p)
{
    for (uint16_t i = 0; i < l->fieldCount; i++) swapAt(p + l->fields[i].offset, l->fields[i].width);
}

// Returns 0 in every case so that a check can end with its result. The layout may be null, for a
// code without a row.
int32_t refuse(const FTM_MSG_LAYOUT *l, uint32_t code, const char *why, uint32_t value)
{
    char info[160];
    snprintf(info, sizeof info, "%s (0x%08X): %s %u", l ? l->name : "unknown code", code, why, value);
    CP_CORE_ERRORC("[FTM] Message refused", -1, info);
    return 0;
}

}   // namespace

const FTM_MSG_LAYOUT *FTM_MSG_LAYOUT_OF(uint32_t code)
{
    for (const FTM_MSG_LAYOUT &l : kLayouts)
        if (l.code == code) return &l;
    return nullptr;
}

void FTM_MSG_SWIXEL(uint32_t code, void *data, uint32_t size)
{
    const FTM_MSG_LAYOUT *l = FTM_MSG_LAYOUT_OF(code);
    // The exact size is required because the conversion writes at fixed offsets; a shorter buffer
    // would be overrun.
    if (!l || !data || size != l->size) return;
    swapLayout(l, static_cast<uint8_t *>(data));
}

int32_t FTM_MSG_ACCEPT(uint32_t code, void *data, uint32_t size)
{
    const FTM_MSG_LAYOUT *l = FTM_MSG_LAYOUT_OF(code);
    if (!l) return refuse(l, code, "code", code);
    // The size comes first: every later read of the marker, slots and numbers uses offsets inside
    // that size.
    if (size != l->size) return refuse(l, code, "size", size);
    if (l->markerAt < 0) return 1;
    if (!data) return refuse(l, code, "no data, size", size);
    auto *p = static_cast<uint8_t *>(data);
    uint16_t marker;
    memcpy(&marker, p + l->markerAt, 2);
    // A big-endian sender writes 1 as the bytes 00 01, which a little-endian host reads as 256.
    // Conversion has to come before the range checks below, which compare numbers in host order.
    if (marker == FTM_ORDER_MARKER_SWAPPED) {
        swapLayout(l, p);
    } else if (marker != FTM_ORDER_MARKER) {
        return refuse(l, code, "order marker", marker);
    }
    for (uint16_t i = 0; i < l->slotCount; i++) {
        const FTM_MSG_SLOT &s = l->slots[i];
        // The length byte takes one place itself, so a 64-byte slot holds at most 63 characters
        // and a length of 64 is refused. A URL needs its NUL within the slot's own bytes.
        if (s.kind == FTM_SLOT_PSTR ? p[s.offset] >= s.size : !memchr(p + s.offset, 0, s.size))
            return refuse(l, code, "text not ending in its slot at", s.offset);
    }
    if (code == FTM_REQUEST_FILE_BLOCK || code == FTM_REQUEST_FILE_BLOCK_LOCAL) {
        const auto *b = static_cast<const FTM_MSG_FILE_BLOCK *>(data);
        // The data follows a 40-byte header, so 122920 - 40 = 122880 bytes is the most a block can
        // hold.
        if (b->length > FTM_BLOCK_DATA_MAX) return refuse(l, code, "data length", b->length);
    } else if (code == FTM_REPLY_OPEN_FILE || code == FTM_REPLY_OPEN_FILE_LOCAL) {
        const auto *r = static_cast<const FTM_MSG_REPLY_OPEN_FILE *>(data);
        // The tail must fit its 1024-byte array and cannot be longer than the file it ends: with
        // 300 existing bytes a tail length of 400 is refused.
        if (r->tailLength > FTM_TAIL_MAX || r->tailLength > r->existing)
            return refuse(l, code, "tail length", r->tailLength);
    }
    return 1;
}

void FTM_MSG_INIT(uint32_t code, void *data)
{
    const FTM_MSG_LAYOUT *l = FTM_MSG_LAYOUT_OF(code);
    if (!l || !data || l->markerAt < 0) return;
    auto *p = static_cast<uint8_t *>(data);
    // Clears the layout's full size, so the caller's buffer must be at least that large whatever
    // it means to fill.
    memset(p, 0, l->size);
    const uint16_t marker = FTM_ORDER_MARKER, version = FTM_PROTOCOL_VERSION;
    memcpy(p + l->markerAt, &marker, 2);
    if (l->versioned) memcpy(p + l->markerAt + 2, &version, 2);
}

void FTM_PSTR_SET(uint8_t *slot, uint32_t slotSize, const uint8_t *text)
{
    if (!slot || !slotSize) return;
    // The whole slot is cleared first, so no old bytes travel behind a short text. The text must
    // not lie in the slot itself, as it would be wiped before it is copied.
    memset(slot, 0, slotSize);
    if (!text) return;
    // One byte is kept for the length: 70 characters into a 64-byte slot become 63.
    const uint32_t n = text[0] < slotSize ? text[0] : slotSize - 1;
    slot[0] = uint8_t(n);
    memcpy(slot + 1, text + 1, n);
}
