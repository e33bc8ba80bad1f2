#include "machine/display/page_assets.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace tarn::display {

namespace {

struct AssetFile {
    const char* path;
    const char* file;
    const char* contentType;
    bool named;  // holds the machine's name
};

const AssetFile kAssets[] = {
    {"/", "index.html", "text/html; charset=utf-8", true},
    {"/display.css", "display.css", "text/css; charset=utf-8", false},
    {"/display.js", "display.js", "text/javascript; charset=utf-8", false},
    {"/scan_codes.js", "scan_codes.js", "text/javascript; charset=utf-8", false},
    {"/favicon.svg", "favicon.svg", "image/svg+xml", false},
};

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void putName(std::string& body, const std::string& name) {
    const std::string placeholder = PageAssets::kNamePlaceholder;
    for (size_t at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at + name.size()))
        body.replace(at, placeholder.size(), name);
}

}  // namespace

bool PageAssets::load(const std::string& folder, const std::string& machineName, std::string& error) {
    assets_.clear();
    const std::string shownName = escapeHtml(machineName);
    for (const AssetFile& a : kAssets) {
        const std::string name = folder + "/" + a.file;
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            error = "cannot read " + name;
            return false;
        }
        std::ostringstream body;
        body << in.rdbuf();
        std::string text = body.str();
        if (a.named) putName(text, shownName);
        assets_.push_back(PageAsset{a.path, a.contentType, std::move(text)});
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
