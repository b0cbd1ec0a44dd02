/*
 * clipboard.cpp -- CP_CLIP_: the in-process flavour store and the desktop's
 * clipboard text (see clipboard.h).
 *
 * Invariants:
 *  (1) sScrap holds each flavour at most once, in the order first put.
 *  (2) sDesktop is the desktop's text as we last put or read it; while
 *      sKnown is 0 the next look adopts whatever the desktop holds.
 */
#include "gui/clipboard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/byteorder.h"
#include "core/memory.h"
#include "core/resources.h"
#include "platform/display.h"
#include "platform/text1252.h"

namespace {
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sScrap;
std::string sDesktop;
bool sKnown = false;

constexpr uint32_t kPictHead = 12;
}  // namespace

// Latin 1 with CR line ends -> UTF-8 with LF; bytes the code page leaves
// undefined are dropped.
static std::string toDesktop(const uint8_t *s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < n && s[i + 1] == '\n') i++;
            continue;
        }
        PLAT_1252_TO_UTF8(s + i, 1, out);
    }
    return out;
}

// UTF-8 with any line ends -> Latin 1 with CR; a character the code page
// lacks becomes '?', a malformed byte is dropped.
static std::vector<uint8_t> fromDesktop(const std::string &u)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < u.size()) {
        const uint8_t c = uint8_t(u[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (i + len > u.size()) len = u.size() - i;
        if (c == '\r' || c == '\n') {
            out.push_back('\r');
            if (c == '\r' && i + 1 < u.size() && u[i + 1] == '\n') len = 2;
        } else {
            std::string one;
            if (PLAT_UTF8_TO_1252(u.data() + i, len, one)) out.insert(out.end(), one.begin(), one.end());
            else if (c >= 0xC0) out.push_back('?');
        }
        i += len;
    }
    return out;
}

static std::vector<uint8_t> *find(uint32_t flavor)
{
    for (auto &f : sScrap)
        if (f.first == flavor) return &f.second;
    return nullptr;
}

// Adopts the desktop's text when another program changed it.
static void syncFromDesktop(void)
{
    if (!gPLAT_DISPLAY || !gPLAT_DISPLAY->getClipboardText) return;
    std::string t;
    if (!gPLAT_DISPLAY->getClipboardText(&t)) return;
    if (sKnown && t == sDesktop) return;
    sKnown = true;
    sDesktop = t;
    sScrap.clear();
    if (!t.empty()) sScrap.emplace_back(CP_CLIP_TEXT, fromDesktop(t));
}

static void putDesktop(const std::string &t)
{
    if (!gPLAT_DISPLAY || !gPLAT_DISPLAY->setClipboardText) return;
    if (!gPLAT_DISPLAY->setClipboardText(t)) return;
    sDesktop = t;
    sKnown = true;
}

void CP_CLIP_CLEAR(void)
{
    sScrap.clear();
    putDesktop(std::string());
}

int32_t CP_CLIP_HAS_FLAVOR(uint32_t flavor)
{
    syncFromDesktop();
    return find(flavor) ? 1 : 0;
}

int32_t CP_CLIP_SET(const void *data, uint32_t size, uint32_t flavor)
{
    if (!data && (size || flavor == CP_CLIP_PICT)) return 0;
    syncFromDesktop();
    std::vector<uint8_t> bytes;
    if (flavor == CP_CLIP_PICT) {
        const auto *pic = static_cast<const CP_PICTURE *>(data);
        if (pic->width <= 0 || pic->height <= 0 || !pic->pixels) return 0;
        const size_t n = size_t(pic->width) * size_t(pic->height) * 4;
        bytes.resize(kPictHead + n);
        uint8_t *p = bytes.data();
        CORE_PUT_BE16(p, uint16_t(pic->frame.top));
        CORE_PUT_BE16(p + 2, uint16_t(pic->frame.left));
        CORE_PUT_BE16(p + 4, uint16_t(pic->frame.bottom));
        CORE_PUT_BE16(p + 6, uint16_t(pic->frame.right));
        CORE_PUT_BE16(p + 8, uint16_t(pic->width));
        CORE_PUT_BE16(p + 10, uint16_t(pic->height));
        std::memcpy(p + kPictHead, pic->pixels, n);
    } else {
        const auto *b = static_cast<const uint8_t *>(data);
        bytes.assign(b, b + size);
    }
    if (flavor == CP_CLIP_TEXT) putDesktop(toDesktop(bytes.data(), bytes.size()));
    if (std::vector<uint8_t> *old = find(flavor)) *old = std::move(bytes);
    else sScrap.emplace_back(flavor, std::move(bytes));
    return 1;
}

void *CP_CLIP_GET(uint32_t *size, uint32_t flavor)
{
    syncFromDesktop();
    const std::vector<uint8_t> *d = find(flavor);
    if (!d || d->empty() || d->size() > UINT32_MAX) return nullptr;
    void *block = MEM_NEW_PTR(uint32_t(d->size()), MEM_F_ALLOC);
    if (!block) return nullptr;
    std::memcpy(block, d->data(), d->size());
    if (flavor != CP_CLIP_PICT) {
        if (size) *size = uint32_t(d->size());
        return block;
    }
    // The picture is rebuilt from the flattened bytes; the block is
    // temporary.
    const auto *p = static_cast<const uint8_t *>(block);
    CP_PICTURE *pic = nullptr;
    if (d->size() >= kPictHead) {
        const int16_t w = int16_t(CORE_GET_BE16(p + 8)), h = int16_t(CORE_GET_BE16(p + 10));
        if (w > 0 && h > 0 && d->size() - kPictHead == size_t(w) * size_t(h) * 4) {
            pic = CP_PICTURE_NEW(w, h);
            if (pic) {
                pic->frame = {int16_t(CORE_GET_BE16(p)), int16_t(CORE_GET_BE16(p + 2)), int16_t(CORE_GET_BE16(p + 4)),
                              int16_t(CORE_GET_BE16(p + 6))};
                std::memcpy(pic->pixels, p + kPictHead, d->size() - kPictHead);
            }
        }
    }
    MEM_DISPOSE_PTR(&block);
    if (pic && size) *size = uint32_t(d->size());
    return pic;
}

void _CP_CLIP_RESET(void)
{
    sScrap.clear();
    sDesktop.clear();
    sKnown = false;
}
