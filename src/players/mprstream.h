/*
 * mprstream.h -- the stream player kinds. Kind 24 plays another station's
 * TVX stream on this workstation: the network stream receiver, a video
 * monitor and an audio sample player (stream modules, media/mst.h) wired
 * on the default media router, with levels, a monitor volume and a channel
 * selection. Kind 23 turns a local capture source (sound input, or the
 * media capture channel) into a player that plays and stops, its position
 * counted by a time base.
 *
 * Kind 24's kind area is the stream's address (CLS_ADR, stored form when
 * stored); kind 23's is MPR_MSTREAM_AREA (big-endian when stored).
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "media/acap.h"
#include "players/mpr.h"

enum : uint16_t {
    MPR_KIND_MEDIA_STREAM = 23,
};

// Kind 23's source kinds.
enum : uint32_t {
    MPR_MSTREAM_SOUND_INPUT = 2,
    MPR_MSTREAM_MEDIA_CAPTURE = 3,
};

struct MPR_MSTREAM_AREA {
    uint32_t source;           // MPR_MSTREAM_*
    ACAP_SETUP capture;
    MCAP_SETUP media;
    uint8_t spare[8];
};
static_assert(sizeof(MPR_MSTREAM_AREA) == 280 && offsetof(MPR_MSTREAM_AREA, capture) == 4);

// Host order <-> stored, in place (its own inverse).
void MPR_MSTREAM_AREA_SWAP(uint8_t *kindArea);

// Kind 24: the level socket's name.
constexpr const char *MPR_STREAM_VU_SOCKET = "AV Monitor VU";
// Kind 24's highest monitor volume ('VOLU', MPR_PROP_VOLUME).
constexpr uint16_t MPR_STREAM_VOLUME_MAX = 200;

// Kind 24's display element: the element of a window (its cookie, the
// 'WIND' property's data) with an index (the window storey fills it; null
// for none). Unfilled, no element is shown.
struct MPR_STREAM_UI_HANDLERS {
    void *(*element)(uint32_t window, int32_t index);
};
extern MPR_STREAM_UI_HANDLERS gMPR_STREAM_UI;

// Kind 23's settings dialog (window storey, ui/players): non-zero when
// confirmed. Unfilled, edit setup answers 0.
struct MPR_MSTREAM_UI_HANDLERS {
    int32_t (*editSetup)(MPR_MSTREAM_AREA *area);
};
extern MPR_MSTREAM_UI_HANDLERS gMPR_MSTREAM_UI;
