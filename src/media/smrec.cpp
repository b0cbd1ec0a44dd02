/*
 * smrec.cpp -- SM_REC_: sound recording (smrec.h).
 *
 * Opening, in order: the player record; the capture named '"file"
 * Capture' (caller word 1, the player's cookie as the description's owner
 * reference); its output socket; a storage module input of the socket's
 * data kind; the crosspoint; the file type, file and writing off; the
 * capture stream. Every failure after the capture's opening kills it
 * before the player is dropped.
 */
#include "media/smrec.h"

#include <cstring>
#include <string>

#include "core/msgqueue.h"
#include "core/strings.h"
#include "media/gvrfile.h"
#include "media/sminfo.h"

namespace {

constexpr int32_t kSetUpFailed = -1;

void sendStatus(SM_PLAYER *p, uint32_t status)
{
    if (p->statusHook) p->statusHook(p, status);
}

uint32_t acapHook(ACAP *, uint32_t status, uint32_t, uint32_t, uint32_t, void *refcon)
{
    auto *p = static_cast<SM_PLAYER *>(refcon);
    if (p && p->recording) {
        if (status == ACAP_ST_RUNNING) sendStatus(p, SM_STATUS_RECORDING);
        else if (status == ACAP_ST_STOPPING) sendStatus(p, SM_STATUS_RECORDING_PAUSED);
    }
    return 1;
}

// The storage module closed the file: its information, status 104, freed.
void finished(void *refcon, MST_TRANSCODER *)
{
    auto *p = static_cast<SM_PLAYER *>(refcon);
    SM_INFO(&p->spec, &p->info);
    SM_CLOSE(&p);
}

void setEnabled(SM_PLAYER *p, uint8_t on) { MST_TRANSCODER_SET_PROPERTY(p->storage, MST_FILE_P_ENABLE, &on); }

// The storage module's input of that data kind: its id and socket entry.
bool findWriter(uint32_t dataKind, uint32_t *id, MST_SOCKET_ENTRY *entry)
{
    MST_DESCRIPTION d{};
    *id = MST_TRANSCODER_FIND_BY_KIND(MST_KIND_STREAM_TO_FILE, 0, 0, &d);
    if (!*id) return false;
    for (uint16_t i = 0; i < d.socketCount && i < MST_MAX_SOCKETS; i++) {
        const MST_SOCKET_ENTRY &e = d.sockets[i];
        if (e.output || e.setup.dataKind != dataKind) continue;
        if (!_GVR_SOCKET_FROM_SERIAL(e.socket)) return false;
        *entry = e;
        return true;
    }
    return false;
}

}   // namespace

SM_PLAYER *SM_REC_OPEN(const CP_FSSPEC *spec, uint32_t, const ACAP_SETUP *setup, uint32_t, SM_STATUS_HOOK hook,
                       void *owner)
{
    if (!spec || !setup) return nullptr;
    SM_PLAYER *p = _SM_PLAYER_NEW(spec, hook, owner);
    if (!p) return nullptr;
    uint8_t name[64];
    STR_SET_TEXT(name, "\"" + STR_TEXT(p->spec.name) + "\" Capture", sizeof name - 1);
    char info[256];
    STR_P2C(name, info);
    const auto fail = [&](const char *text) -> SM_PLAYER * {
        CP_CORE_ERRORC(text, kSetUpFailed, info);
        ACAP_KILL(&p->capture);
        _SM_PLAYER_DROP(p);
        return nullptr;
    };
    p->capture = ACAP_OPEN(setup, 1, 0, 0, p->cookie, name, acapHook, p);
    if (!p->capture) return fail("[SM] Can't open ACAP");
    uint16_t level = 0, port = 0;
    GVR_SOCKET *out = nullptr;
    if (ACAP_GET_OUTPUT(p->capture, &level, &port, nullptr, &out, nullptr) != 1 || !out)
        return fail("[SM] Can't find ACAP's Socket");
    GVR_SOCKET_SETUP ss{};
    MST_SOCKET_ENTRY input{};
    if (!GVR_SOCKET_GET_PROPERTY(out, GVR_PROP_SETUP, &ss) || !findWriter(ss.dataKind, &p->storage, &input))
        return fail("[SM] Can't find File Writer Socket");
    if (GVR_ROUTER_SET_CROSS(0xFFFFFFFFu, port, input.port, level) != 1) return fail("[SM] Can't Set Crosspoint");
    uint32_t type = CP_FOURCC("AIFF");
    MST_TRANSCODER_SET_PROPERTY(p->storage, MST_FILE_P_TYPE, &type);
    if (MST_TRANSCODER_SET_PROPERTY(p->storage, MST_FILE_P_SPEC, &p->spec) != 1)
        return fail("[SM] Can't Set Property");
    setEnabled(p, 0);
    p->recording = ACAP_STREAM_START(p->capture, 1) ? 1 : 0;
    return p;
}

int32_t SM_REC_START(SM_PLAYER *p)
{
    if (!p || !p->recording) return 0;
    setEnabled(p, 1);
    sendStatus(p, SM_STATUS_RECORDING);
    return 1;
}

int32_t SM_REC_STOP(SM_PLAYER *p)
{
    if (!p || !p->recording) return 0;
    setEnabled(p, 0);
    sendStatus(p, SM_STATUS_RECORDING_PAUSED);
    return 1;
}

int32_t SM_REC_FINISH_ASYNC(SM_PLAYER *p)
{
    if (!p) return 0;
    _SM_PLAYER_UNLINK(p);
    setEnabled(p, 0);
    MST_TRANSCODER_SET_PROPERTY(p->storage, MST_FILE_P_REFCON, p);
    MST_TRANSCODER_SET_PROPERTY(p->storage, MST_FILE_P_ON_CLOSE, reinterpret_cast<void *>(finished));
    ACAP_STREAM_STOP(p->capture);
    ACAP_KILL(&p->capture);
    p->recording = 0;
    return 1;
}
