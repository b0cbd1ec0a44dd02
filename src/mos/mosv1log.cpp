/*
 * mosv1log.cpp -- the version 1.x media object's playlist log (mosv1.h):
 * a core log made from the glue's playlist log settings, kept while the
 * glue's log-playlists switch is on. Every call writes one or more
 * length-prefixed pieces; line ends ("\r") are only where they are written.
 */
#include <cstdio>
#include <string>

#include "core/datetext.h"
#include "core/log.h"
#include "core/strings.h"
#include "mos/mosv1.h"

uint32_t gKELD_MOS_V1x_LOG_PLAYLIST_ID;

namespace {

const uint8_t kStampPattern[] = "\x17" "dd-mm-yyyy  HH:MM:SS:FF";
constexpr const char *kTags[16] = {"[1st IN C.BLOCK]", "[NEW]",    "[DEL]",     "[DIF]",
                                   "[CHANGE TIME]",    "[INS AS IN]", "[AUTO DEL]", "[1st IN M.BLOCK]",
                                   nullptr,            "[CHANGE FILLER]", "[AUTO SKIP]", "[NO SWITCHER]",
                                   "[WARNING]",        "[CALC.]",  "[OVRL]",    "[SPACE]"};
const char kBreak[] = "\r\r\r";

void put(const std::string &text)
{
    uint8_t p[256];
    STR_SET_TEXT(p, text, 255);
    CP_LOG_WRITE_STRING(gKELD_MOS_V1x_LOG_PLAYLIST_ID, p);
}

std::string stamp(void)
{
    uint8_t text[256];
    CPT_TO_FORMAT_STRING(nullptr, kStampPattern, text);
    return STR_TEXT(text);
}

std::string hex8(uint32_t v)
{
    char t[16];
    snprintf(t, sizeof t, "%08x", v);
    return t;
}

std::string cut(const uint8_t *text, uint32_t max)
{
    std::string s = STR_TEXT(text);
    if (s.size() > max) s.resize(max);
    return s;
}

}   // namespace

void _KELD_MOS_V1x_LOG_CLOSE(void)
{
    if (gKELD_MOS_V1x_LOG_PLAYLIST_ID) CP_LOG_DISPOSE(gKELD_MOS_V1x_LOG_PLAYLIST_ID, 0);
    gKELD_MOS_V1x_LOG_PLAYLIST_ID = 0;
}

int32_t _KELD_MOS_V1x_LOG_DO(void)
{
    if (!KELD_MOS_PREFS_LOG_PLAYLISTS()) {
        _KELD_MOS_V1x_LOG_CLOSE();
        return 0;
    }
    if (!gKELD_MOS_V1x_LOG_PLAYLIST_ID)
        gKELD_MOS_V1x_LOG_PLAYLIST_ID = CP_LOG_NEW(KELD_MOS_PREFS_LOG_PLAYLISTS_SETTINGS_GET(), 0, 0, 0);
    return gKELD_MOS_V1x_LOG_PLAYLIST_ID ? 1 : 0;
}

void _KELD_MOS_V1x_LOG_TIME_STAMP(void)
{
    put(kBreak);
    put(stamp() + "\r");
}

void _KELD_MOS_V1x_LOG_TEXT(const char *text)
{
    put(text ? text : "");
    put("\r");
}

void _KELD_MOS_V1x_LOG_DELETE_LIST(const uint32_t *recordIds, uint32_t count)
{
    put(kBreak);
    put("Events to delete: " + std::to_string(count) + "\r\r");
    for (uint32_t i = 0; recordIds && i < count; i++) put(hex8(recordIds[i]) + (i + 1 < count ? ", " : ""));
}

void _KELD_MOS_V1x_LOG_INSERT_LIST(const PLAYOUT_EVENT *events, uint32_t count)
{
    put(kBreak);
    put("Events to insert: " + std::to_string(count) + "\r\r");
    for (uint32_t i = 0; events && i < count; i++) _KELD_MOS_V1x_LOG_EVENT(&events[i]);
}

void _KELD_MOS_V1x_LOG_PLAYLIST_EVENTS(const PLAYOUT_EVENT *events, uint32_t count)
{
    put(kBreak);
    put(stamp() + "\r");
    put("Playlist events: " + std::to_string(count) + "\r\r");
    for (uint32_t i = 0; events && i < count; i++) _KELD_MOS_V1x_LOG_EVENT(&events[i]);
}

uint32_t _KELD_MOS_V1x_EVENT_FLAG_TAGS(uint16_t flags, char *text, uint32_t size)
{
    std::string s;
    for (uint32_t bit = 0; bit < 16; bit++)
        if ((flags & (1u << bit)) && kTags[bit]) s += kTags[bit];
    if (text && size) snprintf(text, size, "%s", s.c_str());
    return uint32_t(s.size());
}

void _KELD_MOS_V1x_LOG_EVENT(const PLAYOUT_EVENT *e)
{
    if (!e) return;
    const PLAYOUT_EVENT_DATA &d = e->data;
    char start[16];
    snprintf(start, sizeof start, "%02u:%02u:%02u:%02u", e->start.hours, e->start.minutes, e->start.seconds,
             e->start.frames);
    uint8_t duration[256];
    CPD_TO_STRING(&d.trim.duration, duration);
    put(hex8(e->recordId) + "\t" + std::to_string(d.state) + "\t" + std::to_string(d.done) + "\t" +
        std::to_string(d.startMode) + "\t" + start + "\t" + std::to_string(d.order) + "\t" + STR_TEXT(duration) +
        "\t" + cut(e->name, 31) + "\t" + cut(e->memo, 99));
    char tags[256];
    _KELD_MOS_V1x_EVENT_FLAG_TAGS(d.flags, tags, sizeof tags);
    put(std::string(d.flags ? "\t" : "") + tags + "\r");
}
