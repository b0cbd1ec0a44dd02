/*
 * audio.h -- AUD_: sound output through SDL2's audio.
 *
 * An output pulls interleaved 16-bit frames (host order) from its caller
 * on SDL's audio thread; what the pull does not give is silence. The
 * output starts SDL's audio subsystem itself (and ends it with its last
 * output), so it runs beside the headless display backend as well as the
 * SDL one; SDL_AUDIODRIVER chooses the driver ("disk" writes a file).
 *
 * Levels: the peak of each channel and of their mix since the last reading
 * (a meter's hold), 0..1, read from any thread.
 *
 * Threading: open, pause and close on one thread; the pull runs on SDL's
 * audio thread and must not block for long.
 */
#pragma once
#include <cstdint>

struct AUD_OUTPUT;
// Fills up to count frames; answers how many it gave.
typedef uint32_t (*AUD_PULL)(void *ref, int16_t *frames, uint32_t count);

constexpr int32_t AUD_MAX_CHANNELS = 8;

// A paused output of rate and channels on device (null: the default).
// 0, or -1 with *out null when SDL has no such output.
int32_t AUD_OPEN(const char *device, int32_t rate, int32_t channels, AUD_PULL pull, void *ref, AUD_OUTPUT **out);
void AUD_PAUSE(AUD_OUTPUT *o, bool paused);
// Stops the pulls (none runs after it returns) and releases the output.
void AUD_CLOSE(AUD_OUTPUT *o);
// Frames the pull has given so far.
uint64_t AUD_FRAMES_PULLED(AUD_OUTPUT *o);
// Peaks since the last reading, which starts them afresh:
// channels[AUD_MAX_CHANNELS] (may be null) and the mix.
void AUD_LEVELS(AUD_OUTPUT *o, float *channels, float *mix);

// The output devices SDL's driver lists, in its order (0 when SDL's audio
// cannot start); the name of device index (from 0) into out, UTF-8, cut
// to size - 1 bytes: 1, or 0 (out empty) past the list.
int32_t AUD_DEVICE_COUNT(void);
int32_t AUD_DEVICE_NAME(int32_t index, char *out, uint32_t size);

/* ---- capture ----------------------------------------------------------------
 * A capture records from an SDL capture device into buffers its caller
 * arms one at a time: the armed buffer fills on SDL's audio thread and,
 * once full, is handed to its completion there (disarmed first, so the
 * completion may arm the next one, which then takes the rest of the same
 * delivery). What arrives while nothing is armed is dropped. The SDL
 * device opens at the first arming with that arming's format and stays
 * open while later armings keep the format.
 *
 * Threading: open, stop and close on one thread; arming from that thread
 * or from inside a completion. AUD_CAPTURE_STOP returns only when no
 * completion is running.
 */
struct AUD_CAPTURE;
// (ref, buffer, bytes filled, error): error 0 for a full buffer,
// AUD_CAPTURE_ABORTED for the part filled when the capture stopped.
typedef void (*AUD_CAPTURE_DONE)(void *ref, uint8_t *buffer, uint32_t filled, int32_t error);
constexpr int32_t AUD_CAPTURE_ABORTED = -128;

// The capture devices SDL's driver lists; the name of one as AUD_DEVICE_NAME.
int32_t AUD_CAPTURE_DEVICE_COUNT(void);
int32_t AUD_CAPTURE_DEVICE_NAME(int32_t index, char *out, uint32_t size);
// The device's own rate and channels (0 when SDL does not say): 1, or 0
// past the list.
int32_t AUD_CAPTURE_DEVICE_FORMAT(int32_t index, int32_t *rate, int32_t *channels);
// A capture on the first listed device whose name starts with `device`
// (names may be stored cut short). 0, or -1 with *out null.
int32_t AUD_CAPTURE_OPEN(const char *device, AUD_CAPTURE **out);
// Bytes SDL hands over at a time for that format (the device buffer).
uint32_t AUD_CAPTURE_DEVICE_BUFFER(int32_t rate, int32_t channels, int32_t bits);
// Arms `buffer` of `length` bytes for frames of rate, channels and bits
// (8: unsigned, 16: signed, host order). 0, or -1 when the device cannot
// open in that format or a buffer is armed already.
int32_t AUD_CAPTURE_RECORD(AUD_CAPTURE *c, int32_t rate, int32_t channels, int32_t bits, uint8_t *buffer,
                           uint32_t length, AUD_CAPTURE_DONE done, void *ref);
// Pauses the device and hands an armed buffer back to its completion
// (AUD_CAPTURE_ABORTED) on the caller's thread.
void AUD_CAPTURE_STOP(AUD_CAPTURE *c);
void AUD_CAPTURE_CLOSE(AUD_CAPTURE *c);
