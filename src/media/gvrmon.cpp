/*
 * gvrmon.cpp -- the router monitor's row texts (gvrmon.h).
 *
 * A source row: its number and quoted name, then "[USED]" while
 * connected, its current description, last second's bytes and bits and
 * the totals pushed and delivered. A destination row: its number, quoted
 * name and a blank, then "[OVERFLOW]" while its overflow flag is set and
 * either "[OFF]" or the source's number, "=>" and quoted name.
 */
#include "media/gvrmon.h"

#include <cstdio>
#include <string>

#include "core/numbers.h"

namespace {

void put(uint8_t *out, const std::string &s)
{
    const size_t n = s.size() < 255 ? s.size() : 255;
    out[0] = uint8_t(n);
    for (size_t i = 0; i < n; i++) out[i + 1] = uint8_t(s[i]);
}

std::string text(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

std::string number(uint16_t n)
{
    char b[8];
    std::snprintf(b, sizeof b, "%03u", unsigned(n));
    return b;
}

std::string quoted(const GVR_SOCKET *s) { return "\"" + text(s->setup.name) + "\""; }

std::string bytes(uint64_t n)
{
    uint8_t b[256];
    NUM_TO_BYTESIZESTRING(n, b);
    return text(b);
}

}   // namespace

void GVR_MONITOR_LEVEL_TEXT(const GVR_LEVEL *l, uint8_t *out)
{
    put(out, " Level " + std::to_string(l->number) + " \"" + text(l->name) + "\"");
}

void GVR_MONITOR_PORT_TEXT(const GVR_PORT *p, int32_t source, uint16_t column, uint8_t *out)
{
    const GVR_SOCKET *s = p->socket;
    std::string t;
    if (column == GVR_COL_NAME) {
        t = number(p->number) + " " + quoted(s) + (source ? "" : " ");
    } else if (!source) {
        if (column == GVR_COL_CONNECTED) {
            if (s->flags & GVR_SF_OVERFLOW) t = "[OVERFLOW]";
            t += p->source ? number(p->source->number) + " => " + quoted(p->source->socket) + " " : "[OFF]";
        }
    } else {
        switch (column) {
        case GVR_COL_CONNECTED: t = s->connections ? "[USED]" : ""; break;
        case GVR_COL_DESCRIPTION:
            if (s->description.size) {
                uint8_t d[256];
                DEF_DATADESCRIPTION_TOSTRING(&s->description, d);
                t = text(d);
            }
            break;
        case GVR_COL_BYTES_PER_SEC: t = bytes(s->lastSecond); break;
        case GVR_COL_BITS_PER_SEC: t = bytes(uint64_t(s->lastSecond) * 8); break;
        case GVR_COL_TOTAL_RXD: t = bytes(s->totalRxd.load(std::memory_order_relaxed)); break;
        case GVR_COL_TOTAL_TXD: t = bytes(s->totalTxd.load(std::memory_order_relaxed)); break;
        default: break;
        }
    }
    put(out, t);
}
