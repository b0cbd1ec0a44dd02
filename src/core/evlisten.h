/*
 * evlisten.h -- the listeners of the events the application's bus
 * delivers in this process. The bus (app/imc.h) hands each event to every
 * listener, in the order they joined, before its modules' hooks; the
 * window storey joins to pass the event on to its windows. Joining twice
 * changes nothing. Without a listener (a server, a test of the engines
 * alone) only the modules hear an event.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// (event code, the data's size, the data or null)
typedef void (*CP_EVENT_LISTENER)(uint16_t code, int32_t size, void *data);

void CP_EVENT_LISTEN(CP_EVENT_LISTENER listener);
void CP_EVENT_UNLISTEN(CP_EVENT_LISTENER listener);
// To every listener.
void CP_EVENT_DELIVER(uint16_t code, int32_t size, void *data);
