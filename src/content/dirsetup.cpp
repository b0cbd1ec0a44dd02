/*
 * dirsetup.cpp -- the directory-server object set-up: a fresh record and its text.
 */
#include "content/dirsetup.h"

#include <cstring>
#include <string>

#include "comm/address.h"
#include "core/strings.h"

// Builds a zeroed set-up record with fresh station addresses, and turns such a record into one
// line of text. Numbers and addresses go in and out by memcpy at byte offsets, so the buffer needs
// no alignment. The assertion holds the address type to the 456 bytes between offsets 176 and 632,
// so a stored player address ends where the folder field begins.
static_assert(sizeof(CLS_ADR) == DIR_SERVER_SETUP_FOLDER - DIR_SERVER_SETUP_PLAYER_ADR);

void DIR_SERVER_OBJECT_SETUP_INIT(uint8_t *setup, uint32_t kind)
{
    if (!setup) return;
    memset(setup, 0, DIR_SERVER_OBJECT_SETUP_SIZE);
    memcpy(setup + DIR_SERVER_SETUP_KIND, &kind, sizeof kind);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    memcpy(setup + DIR_SERVER_SETUP_PLAYER_ADR, &adr, sizeof adr);
    // Bytes 824 to 1279 also hold the tail of the folder address and both names of kind 1, so only
    // kind 2 gets this address.
    if (kind == DIR_SERVER_KIND_FTP) memcpy(setup + DIR_SERVER_SETUP_SERVER_ADR, &adr, sizeof adr);
}

int32_t DIR_SERVER_OBJECT_SETUP_TO_STRING(const uint8_t *setup, uint8_t *text)
{
    static const struct {
        uint32_t bit;
        const char *text;
    } kFlags[] = {
        {DIR_SERVER_F_PLAYER_DELETE, " [MPR DELETE]"},
        {DIR_SERVER_F_PLAYER_LIST, " [MPR LIST]"},
        {DIR_SERVER_F_PLAYER_DETECT_NEW, " [MPR DETECT NEW]"},
        {DIR_SERVER_F_PLAYER_SPACE, " [MPR SPACECHANGES]"},
    };
    text[0] = 0;
    if (!setup) return 1;
    uint32_t kind, flags;
    memcpy(&kind, setup + DIR_SERVER_SETUP_KIND, sizeof kind);
    memcpy(&flags, setup + DIR_SERVER_SETUP_FLAGS, sizeof flags);
    std::string s;
    switch (kind) {
    case DIR_SERVER_KIND_FOLDER: {
        // The address may fill its 500 bytes without an end.
        const char *folder = reinterpret_cast<const char *>(setup + DIR_SERVER_SETUP_FOLDER);
        s.assign(folder, strnlen(folder, DIR_SERVER_SETUP_FOLDER_SIZE));
        break;
    }
    case DIR_SERVER_KIND_FTP: s = "FTP Directory"; break;
    case DIR_SERVER_KIND_HTTP: s = "HTTP Directory"; break;
    case DIR_SERVER_KIND_DUMMY: s = "Dummy"; break;
    default: break;
    }
    // Unknown kinds get their flags too: 0x60 alone gives " [MPR DELETE] [MPR LIST]", leading
    // space included.
    for (const auto &f : kFlags)
        if (flags & f.bit) s += f.text;
    STR_SET_TEXT(text, s, 255);
    return 1;
}
