/*
 * hid.h -- PLAT_HID: USB human-interface devices, as the control surfaces
 * read them.
 *
 * Devices are listed and opened through a backend: hidapi's hidraw one
 * (hid_enumerate, hid_open_path, hid_set_nonblocking, hid_read), or a
 * recorded one that tests fill with a descriptor and report bytes. hidapi
 * gives no report descriptor, so the hidraw backend reads it from the
 * node's sysfs folder (/sys/class/hidraw/hidrawN/device/report_descriptor).
 *
 * The descriptor is parsed into elements: every input field that is not
 * a constant is one, with its usage page and usage, logical minimum and
 * maximum, report id, bit position (after the id byte) and size. An
 * element's index in the list is its cookie. Input reports read from the
 * device become value changes of elements, queued (at most
 * PLAT_HID_QUEUE_DEPTH a device; changes beyond that are dropped, the
 * oldest stay) until the owner takes them.
 *
 * Outside bytes are distrusted: every descriptor item is bounded by the
 * descriptor's length, collections by PLAT_HID_MAX_DEPTH, a report is
 * taken only when its length is exactly what its id's fields need.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PLAT_HID_QUEUE_DEPTH = 64;
constexpr uint32_t PLAT_HID_MAX_DEPTH = 32;          // nested collections
constexpr uint32_t PLAT_HID_MAX_ELEMENTS = 1024;
constexpr uint32_t PLAT_HID_MAX_REPORT = 4096;       // bytes of one report
constexpr uint32_t PLAT_HID_MAX_DESCRIPTOR = 4096;   // as the kernel's limit

struct PLAT_HID_ELEMENT {
    uint16_t usagePage;
    uint16_t usage;
    int32_t min, max;      // logical
    uint8_t reportId;      // 0: the device numbers no reports
    uint32_t bitPos;       // from the first data byte (after the id byte)
    uint16_t bitSize;      // 1..32
    uint8_t array;         // an array field: its value is a usage index
};

struct PLAT_HID_EVENT {
    uint32_t cookie;       // the element's index
    int32_t value;
};

struct PLAT_HID_INFO {
    std::string path;      // what open takes
    std::string product;   // Windows Latin 1
    uint16_t vendorId, productId;
};

// A backend's calls; each answers 1/0 or a count, -1 for an error.
struct PLAT_HID_BACKEND {
    int32_t (*start)(void);
    int32_t (*list)(std::vector<PLAT_HID_INFO> *out);
    int32_t (*descriptor)(const char *path, uint8_t *buffer, size_t size);   // bytes
    void *(*open)(const char *path);                                          // non-blocking
    int32_t (*read)(void *handle, uint8_t *buffer, size_t size);              // bytes, 0 none
    void (*close)(void *handle);
};
extern const PLAT_HID_BACKEND gPLAT_HID_HIDAPI;
extern const PLAT_HID_BACKEND gPLAT_HID_RECORDED;
// The backend in use (null: hidapi's).
void PLAT_HID_SET_BACKEND(const PLAT_HID_BACKEND *backend);

// The recorded backend's devices: a descriptor and the reports it will
// deliver, one a read, in order. CLEAR forgets every device.
void PLAT_HID_RECORDED_ADD(const char *path, const char *product, const std::vector<uint8_t> &descriptor);
void PLAT_HID_RECORDED_REPORT(const char *path, const std::vector<uint8_t> &report);
void PLAT_HID_RECORDED_CLEAR(void);
// The recorded backend's start answers this (1 by default).
void PLAT_HID_RECORDED_START_RESULT(int32_t result);

// 1 when the backend is ready, 0 when it cannot start.
int32_t PLAT_HID_START(void);
// The attached devices; 0 when they cannot be listed.
int32_t PLAT_HID_LIST(std::vector<PLAT_HID_INFO> *out);

// Elements of a report descriptor; 0 (and none) when it is malformed or
// cut. reportBits, when given, gets the input bits of each report id.
int32_t PLAT_HID_PARSE(const uint8_t *descriptor, size_t size, std::vector<PLAT_HID_ELEMENT> *elements,
                       std::vector<uint32_t> *reportBits = nullptr);

struct PLAT_HID_DEVICE {
    std::string path;
    std::vector<PLAT_HID_ELEMENT> elements;
    std::vector<uint32_t> reportBits;   // by report id
    std::vector<int32_t> values;        // by cookie: the last value read
    uint8_t numbered;                   // reports begin with their id
    void *handle;                       // null: never reports
    PLAT_HID_EVENT queue[PLAT_HID_QUEUE_DEPTH];
    uint32_t head, count;
    uint32_t dropped;                   // reports refused, changes lost to a full queue
};

// The device's elements from its descriptor, opened for reading; null when
// the descriptor cannot be read or parsed. A device that cannot be opened
// is still made, with no handle.
PLAT_HID_DEVICE *PLAT_HID_MAKE(const char *path);
void PLAT_HID_DISPOSE(PLAT_HID_DEVICE **device);
// One report's bytes as the device sent them: its changes queued; 0 when
// it was refused (unknown id, wrong length).
int32_t PLAT_HID_TAKE_REPORT(PLAT_HID_DEVICE *device, const uint8_t *report, size_t size);
// Reads every report waiting (bounded) into the queue.
void PLAT_HID_PUMP(PLAT_HID_DEVICE *device);
// The oldest queued change: 1 with it, 0 when the queue is empty.
int32_t PLAT_HID_NEXT_EVENT(PLAT_HID_DEVICE *device, PLAT_HID_EVENT *event);
