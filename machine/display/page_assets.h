// The page's files (HTML, CSS, JavaScript), read once from the assets
// folder at start, the machine's name put into the page where it says
// @MACHINE_NAME@. Only the names in the fixed table are ever served.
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
    static constexpr const char* kNamePlaceholder = "@MACHINE_NAME@";

    // false (with the missing file in error) when one cannot be read.
    bool load(const std::string& folder, const std::string& machineName, std::string& error);
    const PageAsset* find(std::string_view path) const;

private:
    std::vector<PageAsset> assets_;
};

}  // namespace tarn::display
