/*
 * vdcpint.h -- inside the VDCP and AMP controllers: the record's creation,
 * messages, status, open clips, requests and the ID list, shared by
 * vdcp.cpp and vdcpamp.cpp. Not for other callers.
 */
#pragma once
#include <cstdint>

#include "devices/stdp.h"
#include "devices/vdcp.h"

// A command's four-character tag.
constexpr uint32_t _VDCP_TAG(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

namespace vdcp_tags {
// The tags both controllers use.
constexpr uint32_t kCont = _VDCP_TAG("cont"), kDele = _VDCP_TAG("dele"), kFfd = _VDCP_TAG("ffd "), kJogg = _VDCP_TAG("jogg"), kLoad = _VDCP_TAG("load"), kPlay = _VDCP_TAG("play"), kRece = _VDCP_TAG("rece"), kRecp = _VDCP_TAG("recp"), kRecs = _VDCP_TAG("recs"), kShut = _VDCP_TAG("shut"), kStat = _VDCP_TAG("stat"), kStop = _VDCP_TAG("stop"), kTime = _VDCP_TAG("time");
}  // namespace vdcp_tags

// The record with its pipe and port made (not opened yet), or null.
VDCP_DEVICE *_VDCP_CREATE(const VDCP_PREFS *prefs, VDCP_HOOK hook, uintptr_t refcon, const char *prefix,
                          const STDP_SETTINGS *settings, STDP_STATUS_PROC status);
void _VDCP_OPEN(VDCP_DEVICE *c);
VDCP_DEVICE *_VDCP_FROM_COOKIE(uint32_t cookie);
// A message carrying the device's name: with the log flag, or always.
void _VDCP_SAY(const VDCP_DEVICE *c, const char *text, const char *info = nullptr, bool always = false);
void _VDCP_FAIL(const VDCP_DEVICE *c, const char *text);
void _VDCP_SET_STATUS(VDCP_DEVICE *c, uint32_t status);
void _VDCP_SET_POSITION(VDCP_DEVICE *c, uint32_t position);
VDCP_CLIP *_VDCP_CLIP_FIND(VDCP_DEVICE *c, uint32_t id);
// A new open clip with the next id of the controller's family (VDCP or AMP).
VDCP_CLIP *_VDCP_OPEN_CLIP(VDCP_DEVICE *c, const VDCP_CLIPSPEC *spec, uint8_t record);
void _VDCP_CLIP_REMOVE(VDCP_DEVICE *c, VDCP_CLIP *clip);
uint32_t _VDCP_CLIP_COUNT(const VDCP_DEVICE *c);
VDCP_REQUEST *_VDCP_REQUEST_NEW(VDCP_DEVICE *c, int32_t action, VDCP_COMPLETION done, uintptr_t refcon);
VDCP_REQUEST *_VDCP_REQUEST_FIND(VDCP_DEVICE *c, uint32_t id);
void _VDCP_REQUEST_REMOVE(VDCP_DEVICE *c, VDCP_REQUEST *r);
void _VDCP_REQUEST_FINISH(VDCP_DEVICE *c, VDCP_REQUEST *r, int32_t result);
void _VDCP_LIST_DROP(VDCP_DEVICE *c);
bool _VDCP_LIST_GROW(VDCP_DEVICE *c, uint32_t more);
void _VDCP_LIST_END(VDCP_DEVICE *c, int32_t result);
STDP_COMPLETION_PROC _VDCP_CLOSE_RECORD_CLIP_COMPLETION(void);
// A cue's end: its deadline, follow-up and state cleared, its completion
// and refcon handed out and forgotten, the changed flag set.
void _VDCP_CUE_CLEAR(VDCP_DEVICE *c, VDCP_COMPLETION *done, uintptr_t *refcon);
// The AMP cue's end (vdcpamp.cpp).
void _VDCP_AMP_CUE_CLIP_DONE(VDCP_DEVICE *c, bool failed);
