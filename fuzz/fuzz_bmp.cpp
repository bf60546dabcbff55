// Fuzz target: the bitmap reader on arbitrary bytes. A decoded picture's pixels are read
// in full, so a size the reader let through without data behind it shows up here.
#include <cstdint>

#include "graphics/bmp.h"

using namespace tessaly::graphics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BmpReadResult r = decode_bmp(data, size);
    if (r.error == BmpReadError::None) {
        uint32_t sum = 0;
        for (int y = 0; y < r.picture.height(); y++)
            for (int x = 0; x < r.picture.width(); x++)
                sum += r.picture.pixel(x, y);
        volatile uint32_t sink = sum;
        (void)sink;
    }
    return 0;
}
