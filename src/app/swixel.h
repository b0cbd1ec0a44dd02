/*
 * swixel.h -- byte-order converters of the records stations share.
 *
 * Records that cross between stations, as bus messages or as field values
 * of the shared databases, are big-endian; this station converts each in
 * place when it arrives and before it leaves. Every swap is its own
 * inverse; a converter whose layout depends on a kind field either takes
 * the direction from its caller (non-zero: the data arrived in the other
 * order; 0: the data is about to leave in it) or recognises the other
 * order from the kind itself (a kind above a small bound).
 *
 * Only multi-byte numbers are converted; texts, byte fields and opaque
 * data are never touched. A field value or packet shorter than its layout
 * is reported and left as it was.
 */
#pragma once
#include <cstdint>

// Record sizes.
enum : uint32_t {
    KELD_SWXL_POSTER_SIZE = 28,
    KELD_SWXL_PROP_UPDATE_SIZE = 28,
    KELD_SWXL_MODULE_AXES_SIZE = 144,
    KELD_SWXL_PRM_SETUP_SIZE = 10892,
    KELD_SWXL_VOLUME_SIZE = 1472,
    KELD_SWXL_TRIM_SIZE = 24,
    KELD_SWXL_DEVICESETUP_SIZE = 2000,
    KELD_SWXL_DESTPROP_SIZE = 8368,
    KELD_SWXL_HAM_CONTROL_SIZE = 12,
    KELD_SWXL_MATERIAL_SIZE = 3880,
    KELD_SWXL_HAM_STATE_SIZE = 8200,
    KELD_SWXL_HAM_PACK_HEADER = 248,
    KELD_SWXL_WINDPARAM_SIZE = 324,
};

// Directions of the kind-reading converters.
enum : int32_t {
    KELD_SWXL_TO_OTHER = 0,     // about to be sent or stored in the other order
    KELD_SWXL_FROM_OTHER = 1,   // arrived in the other order
};

// Kinds the converters read.
enum : uint32_t {
    KELD_SWXL_POSTER_NATIVE = 1,         // poster frame marker in this station's order
    KELD_SWXL_VOLUME_KIND_A = 2,         // address at 824
    KELD_SWXL_VOLUME_KIND_B = 3,         // address at 1016
    KELD_SWXL_DEVICE_KIND_MAX = 99,      // a larger kind reads in the other order
    KELD_SWXL_DEST_KIND_MAX = 255,
    KELD_SWXL_SERV_KIND_BOUND = 256,
};

void KELD_SWIXEL_POSTER_FRAME(void *record);
void KELD_SWIXEL_PROP_UPDATE(void *entry);
void KELD_SWIXEL_MODULE_AXES(void *record);
void KELD_SWIXEL_PRM_SETUP(void *record);
void _KELD_SWXL_VOLUME(void *record);
void _KELD_SWXL_TRIM(void *record);
void _KELD_SWXL_DEVICESETUP(void *record);
void _KELD_SWXL_DESTPROP(void *record);
void _KELD_SWXL_HAM_CONTROL(void *record);
void _KELD_SWXL_MATERIAL(void *record);
void _KELD_SWXL_HAM_STATE(void *record);
void _KELD_SWXL_WINDPARAM(void *record);
// The movement packet's own directions.
enum : int32_t {
    KELD_SWXL_PACK_ARRIVED = 0,   // the header is converted first, then read
    KELD_SWXL_PACK_LEAVING = 1,   // the specs first, while the counts read, the header last
};
// A movement packet: the header and its material specs. The counts come
// from the packet, so the packet's size bounds them: 0 (nothing converted,
// reported) when the specs it counts do not fit, else 1.
int32_t _KELD_SWXL_HAM_PACK(void *record, uint32_t size, int32_t direction);

/*
 * A field value of a shared table handed over by the database engine's
 * byte-order hook: table and field ids, the value's bytes, the direction,
 * and for a filter row ('FLTR') the row's property code and data type as
 * they lie in the row (hasRow 0 when the engine gave no row).
 */
struct KELD_SWIXEL_REQ {
    uint32_t table;
    uint32_t field;
    uint8_t *data;
    uint32_t size;
    int32_t direction;
    uint8_t hasRow;
    uint32_t rowProp;
    uint16_t rowDataType;
};
// Converts the value in place; 0.
int32_t _KELD_HOOK_SWIXEL(const KELD_SWIXEL_REQ *req);

// Installs the hook above with the database engine as its byte-order
// hook (gKELD_APPL_NTM.installSwixel); once at start.
void KELD_DB_INSTALL_SWIXELS(void);
