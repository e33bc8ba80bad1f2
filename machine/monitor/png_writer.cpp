/*
 * Turns a packed 8-bit RGB buffer into a PNG file with one call to libpng's simplified write API.
 */
#include "machine/monitor/png_writer.h"

#include <png.h>
#include <string.h>

namespace tarn {

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error) {
    // The size_t cast keeps the product out of int arithmetic; 640 by 480 needs 921600 bytes, and
    // a larger buffer passes.
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
        error = "no image";
        return false;
    }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        error = std::string("cannot write ") + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace tarn
