// The page's files (HTML, CSS, JavaScript), read once from the assets
// folder at start. Only the names in the fixed table are ever served.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn::display {

struct PageAsset {
    std::string path;  // "/", "/display.js", ...
    std::string contentType;
    std::string body;
};

class PageAssets {
public:
    // false (with the missing file in error) when one cannot be read.
    bool load(const std::string& folder, std::string& error);
    const PageAsset* find(std::string_view path) const;

private:
    std::vector<PageAsset> assets_;
};

}  // namespace tarn::display
