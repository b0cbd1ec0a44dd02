/*
 * qtutil.h -- QT_: start-up and shut-down of the movie layer for the
 * program, the state the movie objects share, and small helpers between
 * the core's file specifications and the layer.
 *
 * QT_INIT enters the layer once (movie.h MV_ENTER_MOVIES) when the
 * libraries are there: the level of movielib.h's probe is the layer's
 * version (one answer for the presence and the 4 and 7 flags). It then
 * registers the exit hook and the idle hook ("User"), core variable 1
 * "QuickTime" = 1, makes the movie semaphore (one token: the asynchronous
 * opens and disposals of qtmoviea.h take it in turn) and registers the
 * movie file types. The exit hook leaves the layer and drops the semaphore.
 *
 * Main thread only, except gQT.movieMutex, which the movie threads share.
 */
#pragma once
#include <cstdint>
#include "core/async.h"
#include "core/fsspec.h"
#include "media/movie.h"
#include "media/mvcomp.h"

struct QT_STATE {
    uint8_t installed = 0;   // QT_INIT succeeded
    uint8_t qt4 = 0;         // the layer's later exporters are there
    uint8_t qt7 = 0;         // asynchronous movie opening may be used
    CP_ASYNC_SEMA movieMutex = nullptr;   // one token
    uint32_t killHook = 0, idleHook = 0;
};
extern QT_STATE gQT;

// The core variable the start-up registers.
constexpr uint32_t QT_CORE_VAR_ID = 1;

void QT_INIT(void);
void _QT_KILL(uint32_t refcon);
void _QT_IDLE(uint32_t refcon);

// Drawing ports: a drawing buffer of the core is the layer's own; callers
// wrap and unwrap around every drawing all the same.
int32_t QT_WRAP_QTGW_AROUND_GDI(void *buffer);
void QT_UNWRAP_QTGW_AROUND_GDI(void *buffer);
void *QT_SETUP_PORT(void *port);
void QT_CLEANUP_PORT(void);

// An 'alis' data reference to the file a specification names (the file
// need not exist yet; its folder must): 1, or 0 with the error queued.
int32_t QT_CPSPEC2DATAREF(const CP_FSSPEC *spec, uint32_t *type, MV_DATA_REF *ref, uint32_t unused);
// The file an alias record names, searched from the file spec names; the
// found file is written into spec. 1 when it exists, else 0.
int32_t QT_CPSPECFROMDATAREF(CP_FSSPEC *spec, uint32_t unused, const MV_DATA_REF *ref);

// The files layer's record of an existing file: 1, or 0 when the file is
// not there.
int32_t QT_CPSPEC2APPLE(const CP_FSSPEC *spec, FT_FSPEC_EXT *out);

// The first component of that type and subtype (manufacturer, flags and
// mask 0), or null.
const MV_COMPONENT *QT_COMP_OPEN(uint32_t type, uint32_t subtype);
const MV_COMPONENT *QT_COMP_OPEN_EXT(uint32_t type, uint32_t subtype, uint32_t manufacturer, uint32_t flags,
                                     uint32_t mask);
