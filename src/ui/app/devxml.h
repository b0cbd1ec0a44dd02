/*
 * devxml.h -- device descriptions imported from XML into the resource
 * base: one 'DEVE' row per device, 'DEVP' rows for its connectors, 'DEVI'
 * rows for its components and 'DEVT' rows for the track conversions of its
 * transcoders.
 *
 * Document: a root "devices" whose every child element describes a device
 * (imported without questions), a root "device" (one, the name asked for),
 * or a root "config" (nothing to import). Element names are compared as
 * written, values ignoring case. Only the given file is read: entities
 * other than the built-in ones and numeric references are not resolved.
 *
 * Component setup block ('DEVI'.'DATA', 2000 bytes, the writer's order like
 * every device setup): a transcoder's control kind as a u16 at 0 (4, or 1
 * for a media player), for a media player its id as a u32 at 4 and its
 * name length-prefixed at 8; every other byte zero.
 *
 * Main thread only; the interactive import runs modal dialogs.
 */
#pragma once
#include <cstdint>

struct CP_FSSPEC;
struct KELDACM_CLIENT_INFO;
struct NTM_CURS;
struct XML_PARSER;
struct XML_NODE;

// Component kinds the import writes.
enum : uint16_t {
    KELD_DEVXML_KIND_UNKNOWN = 0, KELD_DEVXML_KIND_ROUTER = 1, KELD_DEVXML_KIND_TRANSCODER = 4,
    KELD_DEVXML_KIND_TUNER = 7, KELD_DEVXML_KIND_GPI = 8,
};
// Connector kinds ('DEVP'.'KIND').
enum : uint16_t { KELD_DEVXML_INPUT = 1, KELD_DEVXML_OUTPUT = 2, KELD_DEVXML_OTHER = 3 };
// A transcoder's control kind, the first u16 of its setup block.
enum : uint16_t { KELD_DEVXML_CONTROL_MPR = 1, KELD_DEVXML_CONTROL_TRANSCODER = 4 };
constexpr uint32_t KELD_DEVXML_SETUP_SIZE = 2000;
constexpr uint32_t KELD_DEVXML_PLAYER_ID = 4, KELD_DEVXML_PLAYER_NAME = 8, KELD_DEVXML_PLAYER_NAME_MAX = 63;

void KELD_CONFIG_FROM_XML(const CP_FSSPEC *file, KELDACM_CLIENT_INFO *info);
// One device element; 1 when its four cursors could be opened.
int32_t _KELD_CONFIG_XML_ADD_DEVICE(XML_PARSER *parser, XML_NODE *device, KELDACM_CLIENT_INFO *info,
                                    int32_t interactive);
// The 'DEVT' rows of one transcoder component element; 1.
int32_t _KELD_CONFIG_XML_ADD_TRANSCODER_COMPONENTS(XML_PARSER *parser, XML_NODE *component,
                                                   KELDACM_CLIENT_INFO *info, uint32_t componentId,
                                                   NTM_CURS *conversions, NTM_CURS *connectors);
// The first connector of the selection whose label equals label (ignoring
// case): 1 with its format and record id.
int32_t _KELD_CONFIG_XML_FIND_CONNECTOR_BY_NAME(NTM_CURS *connectors, const uint8_t *label, uint32_t *format,
                                                uint32_t *id);
