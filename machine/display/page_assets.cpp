/*
 * Reads a fixed table of files into memory and looks them up by exact request path, so a request
 * never reaches the file system.
 */
#include "machine/display/page_assets.h"

#include <fstream>
#include <sstream>

namespace tarn::display {

namespace {

struct AssetFile {
    const char* path;
    const char* file;
    const char* contentType;
};

const AssetFile kAssets[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/display.css", "display.css", "text/css; charset=utf-8"},
    {"/display.js", "display.js", "text/javascript; charset=utf-8"},
    {"/scan_codes.js", "scan_codes.js", "text/javascript; charset=utf-8"},
    {"/favicon.svg", "favicon.svg", "image/svg+xml"},
};

}  // namespace

bool PageAssets::load(const std::string& folder, std::string& error) {
    // Starting from an empty list lets load run again without duplicates. On failure the files
    // read before the failing one stay in the list.
    assets_.clear();
    for (const AssetFile& a : kAssets) {
        const std::string name = folder + "/" + a.file;
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            error = "cannot read " + name;
            return false;
        }
        std::ostringstream body;
        body << in.rdbuf();
        assets_.push_back(PageAsset{a.path, a.contentType, body.str()});
    }
    return true;
}

const PageAsset* PageAssets::find(std::string_view path) const {
    // The pointer returned points into assets_ and holds only until the next load.
    for (const PageAsset& a : assets_)
        if (a.path == path) return &a;
    return nullptr;
}

}  // namespace tarn::display
