/*
 * mtxmakes.h -- the router makes, one constant descriptor a file; the
 * layer's one list of them is in mtx.cpp.
 */
#pragma once
#include "comm/serial.h"
#include "routers/mtx.h"

extern const MTX_MAKE gMTX_MAKE_CVSW0808;     // mtxcvsw.cpp
extern const MTX_MAKE gMTX_MAKE_DATAVIDEO;    // mtxdatavideo.cpp
extern const MTX_MAKE gMTX_MAKE_KRAMER2000;   // mtxkramer2000.cpp
extern const MTX_MAKE gMTX_MAKE_SD7308;       // mtxsd7308.cpp
extern const MTX_MAKE gMTX_MAKE_MARC;         // mtxmarc.cpp
extern const MTX_MAKE gMTX_MAKE_MULTICAM;     // mtxmulticam.cpp
extern const MTX_MAKE gMTX_MAKE_SATURN;       // mtxsaturn.cpp
extern const MTX_MAKE gMTX_MAKE_SONYCART;     // mtxsonycart.cpp
extern const MTX_MAKE gMTX_MAKE_SONYDFS;      // mtxsonydfs.cpp
extern const MTX_MAKE gMTX_MAKE_VIKINX;       // mtxvikinx.cpp
extern const MTX_MAKE gMTX_MAKE_LEITCH;       // mtxleitch.cpp
extern const MTX_MAKE gMTX_MAKE_PESA;         // mtxpesa.cpp
extern const MTX_MAKE gMTX_MAKE_QUARTZ;       // mtxquartz.cpp
extern const MTX_MAKE gMTX_MAKE_VORTEX;       // mtxvortex.cpp
extern const MTX_MAKE gMTX_MAKE_PHILIPS;      // mtxphilips.cpp
extern const MTX_MAKE gMTX_MAKE_KLOTZ;        // mtxphilips.cpp
extern const MTX_MAKE gMTX_MAKE_SIGMA;        // mtxsigma.cpp
extern const MTX_MAKE gMTX_MAKE_KRAMERASCII;  // mtxkramerascii.cpp
extern const MTX_MAKE gMTX_MAKE_GVGRCL;       // mtxgvgrcl.cpp
extern const MTX_MAKE gMTX_MAKE_PROBEL;       // mtxprobel.cpp
extern const MTX_MAKE gMTX_MAKE_PROBELMCS;    // mtxmcs.cpp
extern const MTX_MAKE gMTX_MAKE_TX5XX;        // mtxtx5xx.cpp
extern const MTX_MAKE gMTX_MAKE_DEVMAN;       // mtxdevman.cpp
