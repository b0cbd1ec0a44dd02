/*
 * batch.h -- the batch manager as the layers below call it.
 *
 * KELDBAM_REGISTER fills the application's record of this folder
 * (gKELD_APPL_BATCH: the engine, the display hooks a station installs at
 * logon and the progress reports' conversion and handling) and registers
 * the script base's rule for the stations' writes; main calls it after
 * KELD_APPL_REGISTER.
 * Where the module mask holds the batch bit the start-up runs the engine
 * (bameng.h); elsewhere it registers the engine's module hook, which
 * converts the batch events and opens the files the server sends this
 * station.
 *
 * Main thread only.
 */
#pragma once

void KELDBAM_REGISTER(void);
