// Tab on the monitor's terminal: the words that could complete the last
// one typed.
#include "machine/monitor/monitor_commands.h"

#include <dirent.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>

#include "machine/devices/scan_code_encoder.h"

namespace tarn {

namespace {

// The host files whose path begins with `word` ("shots/a" lists shots/),
// folders with a '/' after them.
std::vector<std::string> fileCompletions(const std::string& word) {
    const size_t slash = word.rfind('/');
    // The slash stays in the folder part, so "shots/a" gives "shots/" and each path built below
    // begins with exactly what was typed. Without a slash the folder is empty and the current
    // directory is read, but no "./" is put before the names.
    const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    std::vector<std::string> out;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    // A folder that can't be opened offers nothing, with no error shown.
    if (dir == nullptr) return out;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + name;
        struct stat st;
        // stat() follows links, so a link to a folder also gets its '/'. When it fails, as on a
        // dangling link, the plain name is still listed.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += '/';
        out.push_back(path);
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<std::string> MonitorCommands::completions(const std::string& before) const {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < before.size()) {
        const size_t start = before.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        // At the last word the search returns npos; min() turns that into the line's length, which
        // also ends the loop.
        const size_t end = std::min(before.find_first_of(" \t", start), before.size());
        words.push_back(before.substr(start, end - start));
        at = end;
    }
    // A trailing blank starts a new, empty word: "trace " becomes {"trace", ""} with index 1,
    // while "trace" stays at index 0. It also keeps `words` from being empty when back() is called
    // below.
    const bool fresh = before.empty() || before.back() == ' ' || before.back() == '\t';
    if (fresh) words.push_back("");
    const std::string& word = words.back();
    const size_t index = words.size() - 1;

    std::vector<std::string> candidates;
    const Command* c = index == 0 ? nullptr : find(words[0]);
    if (index == 0) {
        candidates = commandNames();
    } else if (c != nullptr && c->handler == &MonitorCommands::trace && index == 2 && words[1] == "stop") {
        // This case has to precede the index test below, which turns away every other third word.
        candidates = fileCompletions(word);
    } else if (c == nullptr || index != 1) {
        return {};
    } else if (c->handler == &MonitorCommands::trace) {
        candidates = {"start", "stop"};
    } else if (c->handler == &MonitorCommands::help) {
        candidates = commandNames();
    } else if (c->handler == &MonitorCommands::info) {
        candidates = infoTopicNames();
    } else if (c->handler == &MonitorCommands::start) {
        if (word.empty() || word[0] != '/') {
            candidates = machine_.programNames("APPS");
        } else {
            for (const char* folder : {"APPS", "SERVERS"}) {
                const std::string prefix = std::string("/") + folder + "/";
                candidates.push_back(prefix);
                // The folder matches in either case, and the typed spelling is kept: "/apps/e"
                // yields "/apps/" plus each name, which the case-sensitive filter at the end can
                // still match.
                if (word.size() >= prefix.size() && strncasecmp(word.c_str(), prefix.c_str(), prefix.size()) == 0)
                    for (const std::string& name : machine_.programNames(folder))
                        candidates.push_back(word.substr(0, prefix.size()) + name);
            }
        }
    } else if (c->handler == &MonitorCommands::sendkey) {
        // The last key of a combination: "ctrl-al" completes "al".
        const size_t dash = word.rfind('-');
        // "ctrl-al" gives "ctrl-", put back before each key name because the whole word is
        // compared and returned.
        const std::string held = dash == std::string::npos ? "" : word.substr(0, dash + 1);
        for (const std::string& name : keyNames()) candidates.push_back(held + name);
    } else if (c->handler == &MonitorCommands::screendump || c->handler == &MonitorCommands::fbdump) {
        candidates = fileCompletions(word);
    }
    // An empty word keeps every candidate; one shorter than the word never matches.
    std::vector<std::string> matches;
    for (const std::string& candidate : candidates)
        if (candidate.compare(0, word.size(), word) == 0) matches.push_back(candidate);
    std::sort(matches.begin(), matches.end());
    // unique() drops only neighbouring duplicates, so the sort must come first.
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    return matches;
}

}  // namespace tarn
