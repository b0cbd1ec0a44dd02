/*
 * hifd.h -- HIFD: the control-surface layer, physical controls bound to
 * application actions.
 *
 * Application code offers actions as needs (group, action, code, kind);
 * a link binds a need's key to a main control and up to three modifier
 * controls. Every frame the layer polls its devices, turns each changed
 * control's raw reading into a value by the control's kind and properties
 * and calls the hooks of the needs linked to a control whose value moved.
 *
 * Ids: a device id is (low byte of its kind) << 24 | (8-bit sum of its
 * name's bytes, length byte included) << 16; a control id is its device's
 * id OR its 1-based position in the device. Links and properties name
 * controls by id, so they outlive restarts while kind, name and order stay.
 *
 * Stored forms, big-endian, one preference file each:
 *   "HIFD Links 2.0"   count x 24 bytes (HIFD_LINK)
 *   "HIFD Properties"  count x 60 bytes (HIFD_CONTROL_PROPERTIES)
 *   "HIFD Externals"   count x 3004 bytes (HIFD_PANEL_RECORD), settings folder
 * A file's cut tail is logged and never read.
 *
 * HIFD_LINK: u32 need key, u32 main control id, u32 modifier ids x 3
 * (0 none), u32 activation (1 when the last firing found every modifier
 * held). HIFD_CONTROL_PROPERTIES: u32 control id, i32 real minimum, i32
 * real maximum (0: the device's), i32 dead zone, u32 flags (HIFD_PF_*),
 * 40 reserved bytes. HIFD_PANEL_RECORD: u16 kind, 2 bytes, the driver's
 * settings (kind 6: the port's 772 stored bytes), zeros.
 *
 * Threading: main thread only (the poll's interval and the keyboard's
 * event hook run from the main loop).
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/applrecs.h"

struct IOPORT;
struct GVR_SOCKET;
struct CP_ASYNC_REC;
struct CP_FSSPEC;
struct PLAT_HID_DEVICE;

constexpr uint32_t HIFD_NEED_NAME_MAX = 99;
constexpr uint32_t HIFD_LINK_SIZE = 24;
constexpr uint32_t HIFD_PROPERTIES_SIZE = 60;
constexpr uint32_t HIFD_PANEL_RECORD_SIZE = 3004;
constexpr uint32_t HIFD_AUTO_CENTRE_SECONDS = 30;
constexpr uint32_t HIFD_LEVEL_TYPE = 0x48494644;      // 'HIFD'
constexpr uint32_t HIFD_LEVEL_SUBTYPE = 0x534C4556;   // 'SLEV'
constexpr uint32_t HIFD_FILE_TYPE = 0x48494644;       // 'HIFD'
constexpr float HIFD_LEVEL_SCALE = 200.0f;

// Control kinds, also the kind a need wants.
enum : uint32_t { HIFD_K_BUTTON = 1, HIFD_K_VALUE = 2, HIFD_K_AXIS = 3 };
// Device kinds.
enum : uint32_t {
    HIFD_D_KEYBOARD = 0, HIFD_D_USB = 2, HIFD_D_CONSOLE = 4, HIFD_D_RMC = 5, HIFD_D_GPIO = 6, HIFD_D_BCS = 8,
};
// HIFD_INIT's device classes.
enum : int32_t { HIFD_INIT_KEYBOARD = 1, HIFD_INIT_USB = 4, HIFD_INIT_EXTERNALS = 16 };
constexpr uint32_t HIFD_CAP_MOMENTARY = 128;
// Property flags.
enum : uint32_t {
    HIFD_PF_AUTO_CENTRE = 1, HIFD_PF_CENTRED = 2, HIFD_PF_REVERSE = 4, HIFD_PF_LEVEL = 8, HIFD_PF_PRESET = 16,
    HIFD_PF_JOG = 32,
};

struct HIFD_NEED {
    uint8_t name[HIFD_NEED_NAME_MAX + 1];   // "group - action"
    uint32_t key;
    KELD_HIFD_NEED_HOOK hook;
    uintptr_t refcon;
    uint16_t code;
    uint32_t kind;
};

struct HIFD_LINK {
    uint32_t key, control, modifiers[3], active;
};

struct HIFD_CONTROL_PROPERTIES {
    uint32_t control;
    int32_t realMin, realMax, deadZone;
    uint32_t flags;
    uint8_t reserved[40];
};

struct HIFD_DEVICE;

struct HIFD_CONTROL {
    HIFD_DEVICE *device;
    uint32_t kind;
    uint32_t caps;
    uint8_t name[32];
    uint32_t id;
    HIFD_CONTROL_PROPERTIES props;
    uint8_t propsFound, changed;
    float value;
    int32_t raw, prevRaw;
    int32_t devMax, devMin, centre;
    uint32_t autoCentreBy, releaseBy;   // ticks, 0 none
    uint32_t lastPress;                 // ticks of the last jog key press
    uint16_t code;
    void *treeItem;                     // the window's row, null none
    uint32_t cookie, usagePage, usage;  // USB HID: the element
    GVR_SOCKET *level;
};

struct HIFD_DEVICE {
    std::vector<std::unique_ptr<HIFD_CONTROL>> controls;
    HIFD_CONTROL *shuttle, *jog;        // the keyboard's virtual controls
    uint32_t id;
    uint32_t kind;
    uint8_t name[64];
    uint8_t make[64];
    uint8_t record[HIFD_PANEL_RECORD_SIZE];   // stored form; zero for keyboard and USB
    IOPORT *port;                             // the GPI/GPO driver
    PLAT_HID_DEVICE *hid;                     // USB HID: null when it never reports
    void *treeItem;                           // the window's row, null none
    uint8_t stopped;                          // no controls nor driver; its record is kept
    // A panel driver of kinds 4, 5 and 8 (hifdpanel.cpp): stepped by the
    // poll, killed when the device stops.
    void *panel;
    void (*panelIdle)(HIFD_DEVICE *device);
    void (*panelKill)(HIFD_DEVICE *device);
};

struct HIFD_STATE {
    std::vector<std::unique_ptr<HIFD_DEVICE>> devices;
    uint32_t started;
    std::vector<HIFD_NEED> needs, further;
    std::vector<HIFD_LINK> links;
    std::vector<HIFD_CONTROL_PROPERTIES> props;
    uint8_t matchPending, needsChanged, savePending;
    CP_ASYNC_REC *interval;
    uint32_t exitHook;
};
extern HIFD_STATE *gHIFD;

// The layer's windows and the drivers it does not hold: filled by the
// folders that build them (null: none).
struct HIFD_HANDLERS {
    void (*openWindow)(void);             // the control-surface window
    void (*actionsChanged)(void);         // the window's actions list
    void (*devicesChanged)(void);         // the window's tree: devices came or went
    void (*controlChanged)(HIFD_CONTROL *control);   // its row redrawn
    void (*addKeyboard)(void);            // the keyboard device and its event hook
    void (*removeKeyboard)(void);
};
extern HIFD_HANDLERS gHIFD_HANDLERS;

int32_t HIFD_INIT(int32_t classes);
int32_t HIFD_ADD_NEEDS(const uint8_t *group, const uint8_t *action, uint32_t code, uint32_t kind,
                       KELD_HIFD_NEED_HOOK hook, uintptr_t refcon);
int32_t HIFD_REMOVE_NEEDS(KELD_HIFD_NEED_HOOK hook, uintptr_t refcon);
void HIFD_MATCH_NEEDS(void);
void HIFD_REMOVE_DEVICE(HIFD_DEVICE **device);
// Stops a device: level sockets, controls and driver go, its record stays
// (written at exit, so it returns at the next start).
void HIFD_STOP_DEVICE(HIFD_DEVICE *device);
// A panel device of kind 4, 5, 6 or 8 from its record, started; null when
// its driver cannot be made (it is then not listed).
HIFD_DEVICE *HIFD_ADD_PANEL(const uint8_t record[HIFD_PANEL_RECORD_SIZE]);
// Everything stopped: panel records written, devices freed, the state gone.
void HIFD_KILL(void);

// Devices and controls as drivers make them: appended, ids set.
HIFD_DEVICE *HIFD_ADD_DEVICE(uint32_t kind, const uint8_t *name, const uint8_t *make);
HIFD_CONTROL *HIFD_ADD_CONTROL(HIFD_DEVICE *device, uint32_t kind, uint32_t caps, const uint8_t *name, uint16_t code,
                               int32_t devMin, int32_t devMax, int32_t centre);
HIFD_CONTROL *HIFD_FIND_CONTROL(uint32_t id);
HIFD_CONTROL *HIFD_CONTROL_BY_CODE(HIFD_DEVICE *device, uint16_t code);
// A driver's new reading: stored and marked changed.
void HIFD_SET_READING(HIFD_CONTROL *control, int32_t raw);
// The GPI/GPO port device of a panel record (kind 6); null when the port
// cannot be opened.
HIFD_DEVICE *HIFD_ADD_GPIO_DEVICE(const uint8_t record[HIFD_PANEL_RECORD_SIZE]);

uint32_t HIFD_NEED_KEY(const uint8_t *name, uint16_t code);
uint32_t HIFD_DEVICE_ID(uint32_t kind, const uint8_t *name);
float _HIFD_CALC_VALUE(HIFD_CONTROL *control);
void _HIFD_TESTCONTROL(HIFD_CONTROL *control);
// One poll of every device and control.
void _HIFD_IDLE(void);

// Stored forms (n records from/to bytes).
std::vector<uint8_t> HIFD_LINKS_TO_STORED(const std::vector<HIFD_LINK> &links);
std::vector<HIFD_LINK> HIFD_LINKS_FROM_STORED(const uint8_t *bytes, uint32_t size);
std::vector<uint8_t> HIFD_PROPS_TO_STORED(const std::vector<HIFD_CONTROL_PROPERTIES> &props);
std::vector<HIFD_CONTROL_PROPERTIES> HIFD_PROPS_FROM_STORED(const uint8_t *bytes, uint32_t size);
// The preference files: read into and written from the state.
void HIFD_READ_PREFS(void);
void HIFD_WRITE_PREFS(void);
void HIFD_WRITE_EXTERNALS(void);
// The three files as records of the settings command.
void HIFD_SETRECS_REGISTER(void);
// A settings record for the string table of each string-device port that
// "HIFD Externals" lists (the settings command's, before it runs); how many.
uint32_t HIFD_SETREC_PORT_TABLES(void);

/* ---- panel drivers (hifdpanel.cpp, egr.cpp, rmc950.cpp, vinten.cpp) -------------------------------
 * A panel record of kind 4, 5 or 8 holds, after the u16 kind and 2 bytes,
 * the stored CLS_ADR of its line; kind 4 then a u8 console address, 3
 * bytes, u32 options and a length-prefixed name (63 characters). Each
 * driver names its device "<model> @ <connection>" and adds its controls;
 * its hook sets a control's reading when it differs. */
constexpr uint32_t HIFD_PANEL_ADR = 4;
constexpr uint32_t HIFD_PANEL_CONSOLE_ADDRESS = HIFD_PANEL_ADR + 456;
constexpr uint32_t HIFD_PANEL_CONSOLE_OPTIONS = HIFD_PANEL_CONSOLE_ADDRESS + 4;
constexpr uint32_t HIFD_PANEL_CONSOLE_NAME = HIFD_PANEL_CONSOLE_OPTIONS + 4;
struct CLS_PIPE;
struct CLS_ADR;
// The device's driver made from its record; 1 when it runs.
int32_t HIFD_START_PANEL(HIFD_DEVICE *device);
int32_t HIFD_EGR_START(HIFD_DEVICE *device);
int32_t HIFD_RMC950_START(HIFD_DEVICE *device);
int32_t HIFD_BCS100_START(HIFD_DEVICE *device);
// The device's name and make set (name: model then the connection's text,
// at most 63 characters) and its id made again.
void HIFD_PANEL_NAME(HIFD_DEVICE *device, const char *model, const char *make);
// A control's new reading from a panel: set and marked when it differs.
void HIFD_PANEL_READING(HIFD_DEVICE *device, uint16_t code, int32_t raw);
// A panel's own line: the named serial connection (when the address is a
// serial one) set to `baud`, 8 data bits, no parity, one stop bit, no flow
// control, then a raw pipe opened on it; null when it cannot open
// (reported). Closed with HIFD_PANEL_PIPE_CLOSE.
CLS_PIPE *HIFD_PANEL_PIPE_OPEN(const CLS_ADR *adr, uint8_t baud, const char *tag);
void HIFD_PANEL_PIPE_CLOSE(CLS_PIPE **pipe);
// The first running RM-C950 device's driver (consoles pass its bytes on).
struct RMC950_DRVR *HIFD_FIRST_RMC950(void);

/* ---- USB HID devices (hifdusb.cpp) ------------------------------------------------------------
 * Found once, at HIFD_INIT with HIFD_INIT_USB: a kind-2 device per HID
 * device, named by its product, a control per input element (buttons for
 * usage pages 9 and 7, else axes; centre (min + max) / 2). Each poll reads
 * at most HIFD_USB_EVENTS_PER_POLL changes a device. */
constexpr uint32_t HIFD_USB_EVENTS_PER_POLL = 10;
constexpr uint32_t HIFD_USAGE_PAGE_DESKTOP = 1, HIFD_USAGE_PAGE_KEYS = 7, HIFD_USAGE_PAGE_BUTTONS = 9;
// The devices added; 0 when HID cannot start or lists none (logged).
int32_t HIFD_USB_ADD_DEVICES(void);
void HIFD_USB_POLL(void);
// A control's name by its element's usage (up to 31 characters).
void HIFD_USB_CONTROL_NAME(uint32_t usagePage, uint32_t usage, uint8_t *name);

/* ---- the settings export file (hifdfile.cpp) ------------------------------------------------------
 * Type 'HIFD', extension "hifd": records of a 12-byte header (u32 tag, u32
 * size of one item, u32 count, always 1) and their data, big-endian:
 *   'hifd'  72 bytes: u8 byte order (1; a reader takes 2, little-endian
 *           fields), u8 version 1, 2 zero bytes, u32 creator, 64 bytes the
 *           length-prefixed application name, zero-filled
 *   'hife'  3004 bytes, one a panel device that has a record
 *   'hiff'  the links block (n x 24)
 *   'hifg'  the properties block (n x 60)
 * Import takes a record only when its size fits its tag and the file holds
 * it whole. */
constexpr uint32_t HIFD_TAG_HEADER = 0x68696664;       // 'hifd'
constexpr uint32_t HIFD_TAG_PANEL = 0x68696665;        // 'hife'
constexpr uint32_t HIFD_TAG_LINKS = 0x68696666;        // 'hiff'
constexpr uint32_t HIFD_TAG_PROPERTIES = 0x68696667;   // 'hifg'
constexpr uint32_t HIFD_FILE_HEADER_SIZE = 72;
constexpr uint32_t HIFD_FILE_RECORD_HEAD = 12;
constexpr uint32_t HIFD_FILE_MAX = 16u << 20;
extern const char *const HIFD_TEXT_NOT_HIFD;       // "Not an HIFD settings file!"
extern const char *const HIFD_TEXT_VERSION;        // "Incorrect HIFD file version!"
extern const char *const HIFD_TEXT_OTHER_APP;      // the question on another application's file
// Import results: 1, or why it ended.
enum : int32_t {
    HIFD_IMPORT_DONE = 1, HIFD_IMPORT_NOT_HIFD = -1, HIFD_IMPORT_VERSION = -2, HIFD_IMPORT_DECLINED = -3,
    HIFD_IMPORT_UNREADABLE = -4,
};
// The question: 1 for yes.
typedef int32_t (*HIFD_ASK_PROC)(const uint8_t *question);
std::vector<uint8_t> HIFD_EXPORT_BYTES(void);
// The file replaced whole; 1/0 (reported).
int32_t HIFD_EXPORT_FILE(const CP_FSSPEC *spec);
int32_t HIFD_IMPORT_BYTES(const uint8_t *bytes, size_t size, HIFD_ASK_PROC ask);
int32_t HIFD_IMPORT_FILE(const CP_FSSPEC *spec, HIFD_ASK_PROC ask);
