/*
 * evmciso.h -- the event manager's client ingest-schedule lists, as the
 * content client calls them.
 *
 * The event manager lies above this folder, so its calls come through
 * gKELD_COM_EVM, which the events folder fills in its one register
 * function. Until it does, every entry is null: no list is opened, and
 * every look-up finds no item.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDACM_CLIENT_INFO;

// (list id, message, data, refcon): message 1 when a loaded list closes.
typedef int32_t (*KELD_EVM_CISO_HOOK)(uint32_t list, uint32_t message, void *data, uintptr_t refcon);

// Fields of an ingest-schedule item.
enum : uint32_t {
    KELD_EVM_CISO_FIELD_STATUS = 6,   // u32
    KELD_EVM_CISO_FIELD_LAST = 21,
};

struct KELD_COM_EVM_HANDLERS {
    // A list over the event base's ingest schedule with a shared refresh;
    // its id, 0 on failure.
    uint32_t (*cisoNew)(KELDACM_CLIENT_INFO *client, uint32_t flags, KELD_EVM_CISO_HOOK hook, uintptr_t refcon);
    void (*cisoDispose)(uint32_t list);
    // 1 with the field of the item at index in buffer.
    int32_t (*cisoItemFieldGet)(uint32_t list, uint32_t field, uint32_t index, void *buffer);
    // 1 with the index of the item with that id or (clip non-zero) that clip.
    int32_t (*cisoItemIndexFindById)(uint32_t list, uint32_t itemId, uint32_t *index, uint32_t clipId);
};
extern KELD_COM_EVM_HANDLERS gKELD_COM_EVM;
