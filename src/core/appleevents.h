/*
 * appleevents.h -- CP_AE: the library's registry of Apple event handlers
 * and the events themselves.
 *
 * An Apple event here is a class, an id and a list of keyed, typed
 * parameters. The shell turns the platform's events into them ("aevt"
 * "oapp", "odoc", "pdoc", "quit") and hands them to the registry.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CP_AEPARAM {
    uint32_t keyword;
    uint32_t type;
    std::vector<uint8_t> data;
};

struct CP_AEVENT {
    uint32_t eventClass;
    uint32_t eventID;
    uint8_t target[8];     // process serial number of the target
    int16_t returnID;
    int32_t transactionID;
    std::vector<CP_AEPARAM> params;
    std::vector<std::string> items;   // the direct parameter's list ("odoc": paths)
};

// (event, reply or null, refcon) -> an OS error code, 0 = handled.
typedef int16_t (*CP_AE_HANDLER)(const CP_AEVENT *event, CP_AEVENT *reply, uint32_t refcon);

enum : int16_t {
    CP_AE_ERR_USER_CANCELED = -128,
    CP_AE_ERR_NOT_HANDLED   = -1708,  // no handler for the event
};

uint32_t CP_AE_INSTALL_EVENT_HANDLER(uint32_t eventClass, uint32_t eventID, CP_AE_HANDLER handler, uint32_t refcon);
void CP_AE_REMOVE_EVENT_HANDLER(uint32_t id, uint32_t eventClass, uint32_t eventID);
int32_t CP_AE_CREATE_APPLE_EVENT(const uint8_t psn[8], uint32_t eventClass, uint32_t eventID, int16_t returnID,
                                 int32_t transactionID, CP_AEVENT **result);
void CP_AE_DISPOSE_APPLE_EVENT(CP_AEVENT *event);
int32_t CP_AE_GET_PARAM(const CP_AEVENT *event, uint32_t keyword, void *buffer, uint32_t bufferSize,
                        uint32_t *actualSize, uint32_t *actualType, uint32_t desiredType, int16_t *err);
int32_t CP_AE_SET_PARAM(CP_AEVENT *event, uint32_t keyword, const void *data, uint32_t size, uint32_t type,
                        int16_t *err);
// Hands an event to the newest handler registered for its class and id.
int16_t CP_AE_DISPATCH(const CP_AEVENT *event, CP_AEVENT *reply);
