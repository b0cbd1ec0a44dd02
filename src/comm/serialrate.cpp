/*
 * serialrate.cpp -- line speeds that termios has no constant for (7200 and
 * 14400 baud), set through the kernel's termios2 with BOTHER. Kept apart
 * from serial.cpp: the kernel's termios header and the C library's cannot
 * meet in one file.
 */
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

#include "comm/serial.h"

// 1 when the line now runs at `rate` both ways; errno tells otherwise.
int32_t _C_SET_SPEED_BOTHER(int fd, uint32_t rate)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}

// The line's speeds as the kernel keeps them (any rate).
int32_t _C_GET_SPEED_BOTHER(int fd, uint32_t *in, uint32_t *out)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    *in = t.c_ispeed;
    *out = t.c_ospeed;
    return 1;
}
