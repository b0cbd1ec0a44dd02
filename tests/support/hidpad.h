// hidpad.h -- one gamepad as the HID tests see it: 12 buttons, 4 bits of
// padding, X and Y from 0 to 255; a report is 2 bytes of buttons (button n
// is bit n-1), then X, then Y.
#pragma once
#include <cstdint>
#include <vector>

inline const std::vector<uint8_t> kTestGamepadDescriptor = {
    0x05, 0x01,        // usage page: generic desktop
    0x09, 0x05,        // usage: game pad
    0xA1, 0x01,        // collection: application
    0x05, 0x09,        //   usage page: buttons
    0x19, 0x01,        //   usage minimum 1
    0x29, 0x0C,        //   usage maximum 12
    0x15, 0x00,        //   logical minimum 0
    0x25, 0x01,        //   logical maximum 1
    0x75, 0x01,        //   report size 1
    0x95, 0x0C,        //   report count 12
    0x81, 0x02,        //   input: data, variable
    0x75, 0x04,        //   report size 4
    0x95, 0x01,        //   report count 1
    0x81, 0x03,        //   input: constant (padding)
    0x05, 0x01,        //   usage page: generic desktop
    0x09, 0x30,        //   usage X
    0x09, 0x31,        //   usage Y
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x95, 0x02,        //   report count 2
    0x81, 0x02,        //   input: data, variable
    0xC0,              // end collection
};

// A report: the pressed buttons as bits, then the two axes.
inline std::vector<uint8_t> TEST_GAMEPAD_REPORT(uint16_t buttons, uint8_t x, uint8_t y)
{
    return {uint8_t(buttons & 0xFF), uint8_t((buttons >> 8) & 0x0F), x, y};
}
