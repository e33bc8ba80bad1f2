/*
 * Checks that the pixel buffer covers the image, then has libpng's simplified API write it through
 * writeReplacingFile(), so a failed write leaves an existing file alone.
 */
#include "machine/monitor/png_writer.h"

#include <png.h>
#include <string.h>

#include "machine/monitor/replacing_file.h"

namespace tarn {

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error) {
    // size_t comes first so the product is not computed in int; 640 x 480 needs 921600 bytes.
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
        error = "no image";
        return false;
    }
    return writeReplacingFile(
        path,
        [&](FILE* file, std::string& why) {
            png_image image;
            memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            image.width = static_cast<png_uint_32>(width);
            image.height = static_cast<png_uint_32>(height);
            image.format = PNG_FORMAT_RGB;
            // Rows are packed without padding, hence a stride of width * 3.
            const bool good = png_image_write_to_stdio(&image, file, 0, rgb.data(), width * 3, nullptr);
            if (!good) why = image.message;
            png_image_free(&image);
            return good;
        },
        error);
}

}  // namespace tarn
