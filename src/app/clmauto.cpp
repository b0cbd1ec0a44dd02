/*
 * clmauto.cpp -- the logon without a window (clmauto.h).
 */
#include "app/clmauto.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/acmlink.h"
#include "app/appl.h"
#include "core/async.h"
#include "core/message.h"
#include "core/strings.h"

namespace {

constexpr char kLocation[] = "KELD logon";
constexpr size_t kPasswordMax = 255;

// Each field holds a length byte and then at most 255 bytes of text, so no string can need more
// than its 256 bytes.
struct Secret {
    uint8_t user[256];       // length-prefixed
    uint8_t password[256];   // length-prefixed
};
Secret *sSecret;               // sodium_malloc: locked, guarded, wiped when freed
// Non-null while a try is pending. It keeps a second refusal from starting a second timer.
CP_ASYNC_REC *sRetry;

int32_t retryDue(int32_t result, uintptr_t)
{
    // Cleared before the logon below, because that logon can be refused at once and must then find
    // the slot free to schedule the next try.
    sRetry = nullptr;
    // A non-zero result means the delay did not run out normally, as when _KELDCLM_AUTO_RESET
    // aborts it.
    if (result != 0 || !sSecret) return 0;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    const bool registered = ctx && ctx->applId;
    const bool loggedOn = gKELD_APPL_CLM.getCurrent && gKELD_APPL_CLM.getCurrent();
    if (registered && !loggedOn && gKELD_APPL_CLM.logon) gKELD_APPL_CLM.logon(0);
    return 0;
}

}  // namespace

bool KELDCLM_AUTO_READ_PASSWORD(const char *path, std::string &password, std::string &why)
{
    password.clear();
    // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link.
    const int fd = path ? open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) {
        why = std::string("cannot open it: ") + strerror(path ? errno : EINVAL);
        return false;
    }
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read below even if the name is pointed elsewhere meanwhile.
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) why = strerror(errno);
    else if (!S_ISREG(st.st_mode)) why = "not a regular file", ok = false;
    else if (st.st_uid != geteuid()) why = "it belongs to another user", ok = false;
    else if (st.st_mode & 077) {
        char mode[64];
        snprintf(mode, sizeof mode, "others may read it (mode %04o); chmod 600 it", unsigned(st.st_mode & 07777));
        why = mode;
        ok = false;
    }
    // Up to 256 bytes are read, one more than a password may have. A first line of 256 characters
    // is thus seen as too long and refused instead of being cut to 255.
    char buf[kPasswordMax + 2] = {};
    ssize_t n = 0;
    if (ok) {
        n = read(fd, buf, sizeof buf - 1);
        if (n < 0) why = strerror(errno), ok = false;
    }
    close(fd);
    if (ok) {
        // The line ends at LF, CR or the end of what was read, so a file without a final newline
        // works too.
        size_t len = 0;
        while (len < size_t(n) && buf[len] != '\n' && buf[len] != '\r') len++;
        if (len == 0) why = "its first line is empty", ok = false;
        else if (len > kPasswordMax) why = "the password is longer than 255 characters", ok = false;
        else password.assign(buf, len);
    }
    // Runs on the failure paths too, since the buffer may already hold file text.
    sodium_memzero(buf, sizeof buf);
    return ok;
}

void KELDCLM_AUTO_LOGON_SET(const char *user, std::string &password)
{
    _KELDCLM_AUTO_RESET();
    if (!user || !*user || sodium_init() < 0) return;
    sSecret = static_cast<Secret *>(sodium_malloc(sizeof(Secret)));
    if (!sSecret) {
        CP_CORE_ERRORC("No memory for the logon's password", -108, kLocation);
        return;
    }
    memset(sSecret, 0, sizeof *sSecret);
    STR_C2P(user, sSecret->user);
    // The count has to fit the length byte: 300 characters are stored as the first 255.
    const size_t n = password.size() < kPasswordMax ? password.size() : kPasswordMax;
    sSecret->password[0] = uint8_t(n);
    memcpy(sSecret->password + 1, password.data(), n);
    sodium_memzero(password.data(), password.size());
    password.clear();
}

int32_t KELDCLM_AUTO_LOGON_ON(void) { return sSecret ? 1 : 0; }

int32_t KELDCLM_AUTO_LOGON_DIALOG(KELDACM_CLIENT_INFO *info)
{
    if (!sSecret || !info) return 0;
    // Proves the stored pair through the same check for the first logon and for each later try.
    if (KELDACM_CLIENT_VERIFY(info, sSecret->user, sSecret->password, 0)) return 1;
    char user[256];
    STR_P2C(sSecret->user, user);
    fprintf(stderr, "keld: the server refused the logon of \"%s\"; trying again in %u s\n", user,
            unsigned(KELDACM_RETRY_SECONDS));
    CP_CORE_MESSAGEC("The server refused the logon", -1, user, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
    if (!sRetry) {
        CPD wait{};
        wait.seconds = KELDACM_RETRY_SECONDS;
        CP_ASYNC_NEW_DELAY(&sRetry, 0, &wait, retryDue, 0);
    }
    return 0;
}

void _KELDCLM_AUTO_RESET(void)
{
    // The timer goes before the secret it would use.
    if (sRetry) CP_ASYNC_ABORT(sRetry, CP_ASYNC_ABORTED);
    sRetry = nullptr;
    if (sSecret) sodium_free(sSecret);   // wipes it
    sSecret = nullptr;
}
