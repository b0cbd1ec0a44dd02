/*
 * clmauto.h -- the logon without a window: a station started with
 * `--logon USER --password-file FILE` logs that user on wherever the logon
 * dialog would ask (a second after it registers, and again whenever the
 * server no longer knows its logon), through the same challenge-response.
 *
 * The password file must be a regular file of this process's user, readable
 * and writable by its owner alone (mode 0600 or stricter); its first line is
 * the password. The password is kept in locked memory, wiped at the end, and
 * never written to a log, an argument or the environment.
 *
 * A refused logon is said once on standard error and in the log, and tried
 * again KELDACM_RETRY_SECONDS after the refusal, as long as the station is
 * registered and nobody is logged on: the server's throttle holds each try's
 * challenge back, so the tries never come faster than it allows.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELDACM_CLIENT_INFO;

// The password of the file, or false with the reason (no password is in it).
bool KELDCLM_AUTO_READ_PASSWORD(const char *path, std::string &password, std::string &why);
// From now on the logon proves user and password instead of asking (before
// KELD_APPL_REGISTER, which installs the logon in place of the dialog).
// The password is copied and the caller's text wiped.
void KELDCLM_AUTO_LOGON_SET(const char *user, std::string &password);
// Whether the station logs on without a window.
int32_t KELDCLM_AUTO_LOGON_ON(void);
// The logon dialog's stand-in: 1 verified, 0 refused (and the next try due).
int32_t KELDCLM_AUTO_LOGON_DIALOG(KELDACM_CLIENT_INFO *info);
// Forgets the user and password and stops the next try.
void _KELDCLM_AUTO_RESET(void);
