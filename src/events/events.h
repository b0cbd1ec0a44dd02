/*
 * events.h -- the event manager as the layers below call it.
 *
 * KELDEVM_REGISTER fills the application's record of this folder
 * (gKELD_APPL_EVENTS); main calls it after KELD_APPL_REGISTER, and no
 * other file of this folder fills a lower table. It registers the event
 * base's rule for the stations' writes (evmdb.h). The station's side of
 * the sequences (seqapi.h) needs no entry there: it registers its own
 * 'mevc' catcher with its first sequence.
 *
 * Main thread only.
 */
#pragma once

void KELDEVM_REGISTER(void);
