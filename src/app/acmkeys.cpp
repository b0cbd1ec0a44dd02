/*
 * acmkeys.cpp -- the key table of the access base and the hooks that keep
 * passwords out of the user rows (see acmkeys.h).
 */
#include "app/acmkeys.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/acmeng.h"
#include "app/acmrows.h"
#include "app/appl.h"
#include "core/message.h"
#include "core/shell.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/base.h"
#include "db/hooks.h"
#include "db/writejob.h"

namespace {

// Keeps the password keys in two places at once: the vector gKELDACM_ENG->keys, which is searched,
// and the rows of the key table. _KELDACM_KEYS_OPEN registers the hooks of the user table first,
// then loads the rows, takes in an older key file and rewrites user rows that still hold a
// password; that rewrite depends on the modify hook just registered. An insert takes two hooks:
// preInsert makes the key and parks it in sPending, insertDone moves it to both places once the
// row is written. Changes, renames and deletes go to the same vector through their own hooks.
const char kLocation[] = "KELD ACM";
constexpr uint32_t kUser = CP_FOURCC("USER");
constexpr uint32_t kName = CP_FOURCC("NAME");
constexpr uint32_t kPass = CP_FOURCC("PASS");
constexpr size_t kAdminPasswordLength = 20;

// Keys made by the pre-insert hook, waiting for their rows to be written.
std::vector<KELDACM_KEY> sPending;

// Null while no engine is up; userField and userRecordSize turn that into null and 0.
NTM_BASE *base(void) { return gKELDACM_ENG ? gKELDACM_ENG->base : nullptr; }

const NTM_FIELD *userField(uint32_t fieldId)
{
    return base() ? NTM_BASE_TABLE_FIELD_GET(base(), kUser, fieldId) : nullptr;
}

// The distance between the records of a batch. With 0 (no user table) the loops of preInsert and
// preModify do not run.
uint32_t userRecordSize(void)
{
    NTM_TABLE *t = base() ? _NTM_BASE_TABLE_FIND(base(), kUser) : nullptr;
    return t ? t->live.d.recordSize : 0;
}

void wipe(KELDACM_KEY *k) { sodium_memzero(k, sizeof *k); }

// The pointer goes into the vector, so a push_back or erase on the keys makes it invalid: use it
// at once. gKELDACM_ENG is not tested here; the caller must have done so.
KELDACM_KEY *cached(uint32_t userId)
{
    for (KELDACM_KEY &k : gKELDACM_ENG->keys)
        if (k.userId == userId) return &k;
    return nullptr;
}

// The key's row, big-endian, without its name.
KELDACM_ROW keyRow(const KELDACM_KEY &key)
{
    // A copy is blanked and byte-swapped, so the caller's key keeps its name and its host order.
    KELDACM_KEY stored = key;
    memset(stored.name, 0, sizeof stored.name);
    KELDACM_KEY_SWIXEL(&stored);
    KELDACM_ROW row = KELDACM_ROW_NEW(base(), KELDACM_KEY_TABLE_ID, key.userId);
    KELDACM_ROW_SET(base(), KELDACM_KEY_TABLE_ID, &row, KELDACM_KEY_FIELD_ID, &stored, sizeof stored);
    sodium_memzero(&stored, sizeof stored);
    return row;
}

// Memory comes first, so a key counts before a queued table write has run. The key must carry its
// user's name, since the row is stored without it. The hooks pass KELDACM_ROWS_QUEUED, the steps
// at start KELDACM_ROWS_SYNC.
void keyPut(const KELDACM_KEY &key, int32_t how)
{
    if (KELDACM_KEY *k = cached(key.userId)) *k = key;
    else gKELDACM_ENG->keys.push_back(key);
    // New rows go in, an existing row is written over.
    std::vector<KELDACM_ROW> rows{keyRow(key)};
    KELDACM_ROWS_INSERT_NEW(base(), KELDACM_KEY_TABLE_ID, rows, how);
    KELDACM_ROWS_MODIFY(base(), KELDACM_KEY_TABLE_ID, rows, how);
    // The row's bytes hold the key as well; they are wiped only after both calls have had them.
    sodium_memzero(rows[0].bytes.data(), rows[0].bytes.size());
}

// A password in a user record: its key made and the field emptied. The
// record's name gives the key's name, else the stored record's. 1 when a
// key was made.
int32_t hashOut(uint8_t *record, const uint8_t *storedName, KELDACM_KEY *key)
{
    const NTM_FIELD *pass = userField(kPass), *name = userField(kName);
    if (!pass || !name) return 0;
    uint8_t *p = record + pass->offset;
    const uint32_t id = NTM_GET<uint32_t>(record);
    int32_t made = 0;
    // An unfilled field, an empty password (length byte 0) or a record without an id makes no key,
    // but still runs through the wipe below.
    if (NTM_FIELD_FILLED(record, pass) && p[0] && id != NTM_NONE) {
        uint8_t password[16] = {};
        // The length byte arrives with the write and may claim more than the field holds, so it is
        // capped. In a 16-byte field a length of 200 becomes 15, which fills password[16] together
        // with its own length byte.
        const uint8_t n = std::min<uint8_t>(p[0], uint8_t(pass->size - 1));
        password[0] = n;
        memcpy(password + 1, p + 1, n);
        // A change may leave the name out, and then the stored row supplies it. preInsert has no
        // stored row and passes null, so a new user without a name gets no key.
        const uint8_t *who = NTM_FIELD_FILLED(record, name) ? record + name->offset : storedName;
        made = who && KELDACM_AUTH_MAKE_KEY(key, id, who, password);
        sodium_memzero(password, sizeof password);
        if (!made) CP_CORE_ERRORC("Cannot make a user's password key; the password was not kept", -1, kLocation);
    }
    // Nothing of a password stays in the record, whatever happened.
    sodium_memzero(p, pass->size);
    // The field's flag byte lies right behind its data, at offset plus size. The filled flag goes,
    // so the emptied field no longer counts as given.
    record[pass->offset + pass->size] &= uint8_t(~NTM_FILL_FILLED);
    return made;
}

// 20: passwords of new users become keys waiting for their rows.
int32_t preInsert(NTM_HOOK_PARAM *param, uintptr_t)
{
    if (!gKELDACM_ENG || !param->record) return 0;
    // Keys from an earlier insert whose rows were never reported as written are dropped here;
    // sPending holds the keys of the latest batch at most.
    for (KELDACM_KEY &k : sPending) wipe(&k);
    sPending.clear();
    const uint32_t size = userRecordSize();
    for (uint32_t i = 0; size && i < param->count; i++) {
        uint8_t *r = static_cast<uint8_t *>(param->record) + size_t(i) * size;
        // The key needs the id the row will have.
        if (NTM_GET<uint32_t>(r) == 0) {
            // hashOut reads the id from the record and insertDone looks the key up by it. An id
            // given later would leave the key tied to 0 and never matched to its row.
            NTM_PUT<uint32_t>(r, GET_UID());
            r[NTM_HEADER_SIZE] |= NTM_FILL_FILLED;
        }
        KELDACM_KEY k;
        // A batch can leave several keys waiting. The vector has its own copy, so the local one is
        // wiped each time round.
        if (hashOut(r, nullptr, &k)) sPending.push_back(k);
        wipe(&k);
    }
    return 0;
}

// 28: a user row written; its waiting key goes with it.
int32_t insertDone(NTM_HOOK_PARAM *param, uintptr_t)
{
    if (!gKELDACM_ENG) return 0;
    for (auto k = sPending.begin(); k != sPending.end(); ++k) {
        if (k->userId != param->recordId) continue;
        keyPut(*k, KELDACM_ROWS_QUEUED);
        // Wiped before the erase, because erase clears no memory by itself. The erase makes the
        // iterator invalid, so the loop must end right after it.
        wipe(&*k);
        sPending.erase(k);
        break;
    }
    return 0;
}

// 21: a password in a changed user row becomes that user's key at once.
int32_t preModify(NTM_HOOK_PARAM *param, uintptr_t)
{
    if (!gKELDACM_ENG || !param->record) return 0;
    const uint32_t size = userRecordSize();
    const NTM_FIELD *pass = userField(kPass), *name = userField(kName);
    for (uint32_t i = 0; size && pass && name && i < param->count; i++) {
        uint8_t *r = static_cast<uint8_t *>(param->record) + size_t(i) * size;
        const uint32_t id = NTM_GET<uint32_t>(r);
        // The keep flag says this change does not touch the password: the user's key stays, and
        // the stored row need not be loaded.
        if (r[pass->offset + pass->size] & NTM_FILL_KEEP) continue;
        KELDACM_ROW stored;
        // The stored row answers two questions: which name the key gets when the change brings
        // none, and whether the user exists at all. No key is put for an id without a row.
        const bool exists = KELDACM_ROW_LOAD(base(), kUser, id, &stored) != 0;
        KELDACM_KEY k;
        // hashOut stands first in the condition on purpose: it empties the password field even
        // when the user does not exist and the key is thrown away.
        if (hashOut(r, exists ? stored.bytes.data() + name->offset : nullptr, &k) && exists)
            keyPut(k, KELDACM_ROWS_QUEUED);
        wipe(&k);
        // The stored row can itself still hold a password, as when _KELDACM_KEYS_OPEN sends an
        // older base's rows through here.
        if (exists) sodium_memzero(stored.bytes.data(), stored.bytes.size());
    }
    return 0;
}

// 27: a renamed user keeps the key under the new name.
int32_t modifyDone(NTM_HOOK_PARAM *param, uintptr_t)
{
    const NTM_FIELD *name = userField(kName);
    if (!gKELDACM_ENG || !name || !param->record) return 0;
    // Only the copy in memory changes, as the key's row has no name. Without this the key would
    // stay under the old name until the next reload.
    if (KELDACM_KEY *k = cached(param->recordId)) {
        const uint8_t *n = static_cast<const uint8_t *>(param->record) + name->offset;
        memset(k->name, 0, sizeof k->name);
        // Copies the length byte and at most KELDACM_NAME_SIZE - 1 characters. The copied length
        // may be larger than that, so the next line sets it to the capped value.
        memcpy(k->name, n, std::min<uint32_t>(n[0], KELDACM_NAME_SIZE - 1) + 1u);
        k->name[0] = std::min<uint8_t>(n[0], KELDACM_NAME_SIZE - 1);
    }
    return 0;
}

// 26: a deleted user's key goes.
int32_t deleteDone(NTM_HOOK_PARAM *param, uintptr_t)
{
    if (!gKELDACM_ENG) return 0;
    auto &keys = gKELDACM_ENG->keys;
    const auto k = std::find_if(keys.begin(), keys.end(), [&](const KELDACM_KEY &x) { return x.userId == param->recordId; });
    // A user who never had a password has no key, and so no row to delete either.
    if (k == keys.end()) return 0;
    wipe(&*k);
    keys.erase(k);
    KELDACM_ROWS_DELETE(base(), KELDACM_KEY_TABLE_ID, {param->recordId}, KELDACM_ROWS_QUEUED);
    return 0;
}

// Appends without looking for a key already there, so the list must be empty before the walk;
// _KELDACM_KEYS_RELOAD sees to that.
void readKeyRow(const uint8_t *record, uintptr_t)
{
    const uint8_t *blob = KELDACM_ROW_FIELD(base(), KELDACM_KEY_TABLE_ID, record, KELDACM_KEY_FIELD_ID);
    if (!blob) return;
    KELDACM_KEY k;
    memcpy(&k, blob, sizeof k);
    KELDACM_KEY_SWIXEL(&k);
    // The row's record id decides whose key this is, over the id stored inside the key record.
    k.userId = NTM_GET<uint32_t>(record);
    // The name is the user's; a key without its user is not taken.
    KELDACM_ROW user;
    const uint8_t *name = KELDACM_ROW_LOAD(base(), kUser, k.userId, &user)
                              ? KELDACM_ROW_FIELD(base(), kUser, user.bytes.data(), kName)
                              : nullptr;
    // A name too long for the field is not cut: the key is left out of memory, while its row stays
    // in the table.
    if (name && name[0] < KELDACM_NAME_SIZE) {
        memset(k.name, 0, sizeof k.name);
        memcpy(k.name, name, name[0] + 1u);
        gKELDACM_ENG->keys.push_back(k);
    }
    wipe(&k);
}

// Rows are gathered during the walk and written after it, so the table is not changed while
// KELDACM_ROWS_EACH goes through it.
struct ClearPasswords {
    std::vector<KELDACM_ROW> rows;
};
void findClearPassword(const uint8_t *record, uintptr_t user)
{
    const NTM_FIELD *pass = userField(kPass);
    if (!pass || !NTM_FIELD_FILLED(record, pass) || !record[pass->offset]) return;
    KELDACM_ROW row;
    // The whole record is copied, password included; _KELDACM_KEYS_OPEN wipes these copies after
    // the write.
    row.bytes.assign(record, record + userRecordSize());
    reinterpret_cast<ClearPasswords *>(user)->rows.push_back(std::move(row));
}

// Empty when there is no settings folder; firstAdministrator then uses the engine's own folder.
std::string settingsFolderPath(void)
{
    const char *dir = CP_SHELL_SETTINGS_DIR();
    return dir && *dir ? std::string(dir) : std::string();
}

// The Administrator without a key gets a random password, written once to
// a file only this user can read; its path is logged, never the password.
void firstAdministrator(KELDACM_ENG *e)
{
    KELDACM_ROW admin;
    const uint8_t *name = KELDACM_ROW_LOAD(e->base, kUser, KELDACM_USER_ADMIN, &admin)
                              ? KELDACM_ROW_FIELD(e->base, kUser, admin.bytes.data(), kName)
                              : nullptr;
    // Without a named Administrator row there is nobody to make a key for.
    if (!name) return;
    const std::string password = KELDACM_AUTH_NEW_PASSWORD(kAdminPasswordLength);
    uint8_t p[256];
    STR_C2P(password.c_str(), p);
    KELDACM_KEY k;
    const int32_t made = KELDACM_AUTH_MAKE_KEY(&k, KELDACM_USER_ADMIN, name, p);
    sodium_memzero(p, sizeof p);
    // The file is written only for a key that was really made.
    if (!made) return;
    keyPut(k, KELDACM_ROWS_SYNC);
    wipe(&k);
    std::string dir = settingsFolderPath();
    if (dir.empty()) dir = e->folderPath;
    const std::string path = dir + "/" + gcKELDACM_ADMIN_FILE;
    const std::string text = password + "\n";
    FILE *f = nullptr;
    // The mode given to open counts only for a new file. fchmod narrows a file that was already
    // there, before the password goes into it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && fchmod(fd, 0600) == 0) f = fdopen(fd, "w");
    const bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose closes the descriptor too; it is closed by hand only when fchmod or fdopen failed and
    // no stream owns it.
    if (f) fclose(f);
    else if (fd >= 0) close(fd);
    if (ok) CP_CORE_MESSAGEC("The Administrator's first password is in this file", 0, path.c_str(), kLocation,
                             CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    else CP_CORE_ERRORC("Cannot write the Administrator's first password", -1, path.c_str());
}
}  // namespace

void _KELDACM_KEYS_RELOAD(void)
{
    KELDACM_ENG *e = gKELDACM_ENG;
    if (!e || !e->base || !_NTM_BASE_TABLE_FIND(e->base, KELDACM_KEY_TABLE_ID)) return;
    // clear does not overwrite the bytes, so each key is wiped first.
    for (KELDACM_KEY &k : e->keys) wipe(&k);
    e->keys.clear();
    KELDACM_ROWS_EACH(e->base, KELDACM_KEY_TABLE_ID, readKeyRow, 0);
}

void _KELDACM_KEY_PUT(const KELDACM_KEY *key)
{
    if (gKELDACM_ENG && key) keyPut(*key, KELDACM_ROWS_QUEUED);
}

// The engine passed in must already be gKELDACM_ENG, because cached and keyPut work on the global
// one.
int32_t _KELDACM_KEYS_OPEN(KELDACM_ENG *e)
{
    if (!e || !e->base || !_NTM_BASE_TABLE_FIND(e->base, KELDACM_KEY_TABLE_ID) || !KELDACM_AUTH_INIT()) {
        CP_CORE_ERRORC("The users' keys are not there; nobody can log on with a password", -1, kLocation);
        return 0;
    }
    // These come before the steps below, since the rewrite of stored passwords works only through
    // preModify.
    NTM_HOOK_REGISTER(NTM_HOOK_PRE_INSERT, KELDACM_BASE_ID, kUser, 0, preInsert, 0);
    NTM_HOOK_REGISTER(NTM_HOOK_INSERT_RECORD_DONE, KELDACM_BASE_ID, kUser, 0, insertDone, 0);
    NTM_HOOK_REGISTER(NTM_HOOK_PRE_MODIFY, KELDACM_BASE_ID, kUser, 0, preModify, 0);
    NTM_HOOK_REGISTER(NTM_HOOK_MODIFY_RECORD_DONE, KELDACM_BASE_ID, kUser, 0, modifyDone, 0);
    NTM_HOOK_REGISTER(NTM_HOOK_DELETE_RECORD_DONE, KELDACM_BASE_ID, kUser, 0, deleteDone, 0);

    _KELDACM_KEYS_RELOAD();

    // Keys of the earlier key file come into the table once.
    if (!e->folderPath.empty()) {
        const std::string file = e->folderPath + "/" + gcKELDACM_KEYS_FILE;
        std::vector<KELDACM_KEY> older;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && KELDACM_KEYS_READ(file, &older)) {
            // A key already in the table wins over the file's key for the same user.
            for (const KELDACM_KEY &k : older)
                if (!cached(k.userId)) keyPut(k, KELDACM_ROWS_SYNC);
            for (KELDACM_KEY &k : older) wipe(&k);
            // Removed only after a successful read; a file that cannot be read stays for the next
            // start.
            unlink(file.c_str());
        }
    }

    // Passwords an older base kept in its user rows are hashed out.
    ClearPasswords clear;
    KELDACM_ROWS_EACH(e->base, kUser, findClearPassword, reinterpret_cast<uintptr_t>(&clear));
    if (!clear.rows.empty()) {
        // The rows go back just as they were read. preModify turns each password into a key and
        // empties the field on the way.
        KELDACM_ROWS_MODIFY(e->base, kUser, clear.rows, KELDACM_ROWS_SYNC);
        for (KELDACM_ROW &r : clear.rows) sodium_memzero(r.bytes.data(), r.bytes.size());
        char line[48];
        snprintf(line, sizeof line, "%zu users", clear.rows.size());
        CP_CORE_MESSAGEC("Stored passwords were replaced by keys", 0, line, kLocation, CP_MSG_F_ALWAYS_LOG,
                         CP_MSG_LEVEL_MESSAGE);
    }
    // A fresh base's Administrator gets a first password. A base whose users
    // were there but whose key table is new or lacks the Administrator's key
    // lost its keys: nothing is made behind the administrator's back.
    const bool fresh = e->keyTableMade && e->usersMade;
    const bool reset = gKELD_APPL_OPTIONS.resetAdminPassword != 0;
    // Examples: key table and users both made now gives 0; key table made now but users mounted
    // gives 1; both mounted gives 1 only if the Administrator has no key.
    e->keysLost = !fresh && (e->keyTableMade || !cached(KELDACM_USER_ADMIN));
    if (reset) {
        CP_CORE_MESSAGEC("--reset-admin-password: the Administrator's password is replaced by a new one; other "
                         "users keep their keys, users whose keys were lost need new passwords",
                         0, gcKELDACM_ADMIN_FILE, kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
        firstAdministrator(e);
    } else if (e->keysLost) {
        CP_CORE_ERRORC("The key table \"Keys\" of the access base is damaged or missing while users exist: no "
                       "password was made and logons without a key are refused; start keld with "
                       "--reset-admin-password to give the Administrator a new password",
                       -1, kLocation);
    } else if (!cached(KELDACM_USER_ADMIN)) {
        // Reached only on a fresh base: on another one, a missing Administrator's key has already
        // set keysLost.
        firstAdministrator(e);
    }
    // After a reset the Administrator has a key again, so the keys no longer count as lost, even
    // if other users still have none.
    if (cached(KELDACM_USER_ADMIN)) e->keysLost = 0;
    return 1;
}

int32_t _KELDACM_FILES_PRIVATE(const std::string &folder)
{
    namespace fs = std::filesystem;
    if (folder.empty()) return 0;
    std::error_code ec;
    int32_t ok = 1;
    auto tighten = [&](const fs::path &p, fs::perms mode) {
        // An error code of its own: a file whose mode cannot be set is reported and the walk goes
        // on, since the loop stops only on ec.
        std::error_code e;
        fs::permissions(p, mode, fs::perm_options::replace, e);
        if (e) {
            CP_CORE_ERRORC("Cannot keep an access manager's file to this user", -1, p.c_str());
            ok = 0;
        }
    };
    tighten(folder, fs::perms::owner_all);
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status describes the link and not its target, so a link is neither folder nor
        // regular file here and passes both tests untouched.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        // A folder gets its owner rights before the increment steps into it, so the walk can read
        // it.
        if (fs::is_directory(st)) tighten(it->path(), fs::perms::owner_all);
        else if (fs::is_regular_file(st)) tighten(it->path(), fs::perms::owner_read | fs::perms::owner_write);
    }
    if (ec) {
        CP_CORE_ERRORC("Cannot walk the access manager's folder", -1, folder.c_str());
        ok = 0;
    }
    return ok;
}
