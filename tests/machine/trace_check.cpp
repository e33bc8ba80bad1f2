/*
 * Checks a chain of events in a trace: a message between two tracks, then a program started by the
 * receiver, and answers with the first link that fails. Track names are turned into lists of
 * thread ids, and arrows are put together from their start and finish events, then tested against
 * those lists. The time of the earliest key message is the lower bound for the slice and the arrow
 * looked for after it.
 */
#include "tests/machine/trace_check.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace tarntest {

namespace {

using nlohmann::json;

// Track names are "name[thread-in-hex]", a thread id reused by a later
// program "a[5] / b[5]".
bool trackIs(const std::string& track, const std::string& name) {
    // Tests the name at the start and after each " / ". With "a[5] / b[5]" and "b", the first try
    // sees "a[", the separator is at 4, and the try at 7 sees "b[". Taking the "[" into the
    // comparison keeps a name from matching a longer one it begins.
    for (size_t at = 0; at != std::string::npos;) {
        if (track.compare(at, name.size() + 1, name + "[") == 0) return true;
        at = track.find(" / ", at);
        if (at != std::string::npos) at += 3;
    }
    return false;
}

std::vector<uint64_t> tracksNamed(const std::map<uint64_t, std::string>& tracks, const std::string& name) {
    std::vector<uint64_t> out;
    for (const auto& [tid, track] : tracks)
        if (trackIs(track, name)) out.push_back(tid);
    return out;
}

bool among(const std::vector<uint64_t>& list, uint64_t value) {
    for (uint64_t v : list)
        if (v == value) return true;
    return false;
}

json parsed(const std::string& text) {
    // With exceptions off, bad text gives a discarded value; it and a document of the wrong shape
    // both become null, which the callers test for.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("traceEvents") || !doc["traceEvents"].is_array())
        return json();
    return doc;
}

// A flow arrow: where it starts and ends.
struct Flow {
    uint64_t fromTid = 0, toTid = 0;
    double fromTs = 0, toTs = 0;
    bool started = false, finished = false;
};

std::map<std::string, std::map<uint64_t, Flow>> flowsByCategory(const json& doc) {
    std::map<std::string, std::map<uint64_t, Flow>> flows;
    for (const json& e : doc["traceEvents"]) {
        const std::string ph = e.value("ph", "");
        if ((ph != "s" && ph != "f") || !e.contains("id") || !e["id"].is_number()) continue;
        // Whichever half comes first makes the entry and the other fills it in. Ids are kept apart
        // by category, so equal ids in two categories do not mix.
        Flow& f = flows[e.value("cat", "")][e["id"].get<uint64_t>()];
        if (ph == "s") {
            f.fromTid = e.value("tid", 0ull);
            f.fromTs = e.value("ts", 0.0);
            f.started = true;
        } else {
            f.toTid = e.value("tid", 0ull);
            f.toTs = e.value("ts", 0.0);
            f.finished = true;
        }
    }
    return flows;
}

}  // namespace

std::map<uint64_t, std::string> traceTracks(const std::string& traceJson) {
    std::map<uint64_t, std::string> tracks;
    const json doc = parsed(traceJson);
    if (doc.is_null()) return tracks;
    // A later name for the same thread id replaces the earlier one.
    for (const json& e : doc["traceEvents"])
        if (e.value("ph", "") == "M" && e.value("name", "") == "thread_name" && e.contains("args"))
            tracks[e.value("tid", 0ull)] = e["args"].value("name", "");
    return tracks;
}

std::string typedLaunchProblem(const std::string& traceJson, const std::string& program, const TracePathNames& names) {
    const json doc = parsed(traceJson);
    if (doc.is_null()) return "not a trace-event JSON document";
    const std::map<uint64_t, std::string> tracks = traceTracks(traceJson);
    const std::vector<uint64_t> keyboard = tracksNamed(tracks, names.keyboard);
    const std::vector<uint64_t> shell = tracksNamed(tracks, names.shell);
    const std::vector<uint64_t> launched = tracksNamed(tracks, program);
    if (keyboard.empty()) return "no track for " + names.keyboard;
    if (shell.empty()) return "no track for " + names.shell;
    if (launched.empty()) return "no track for " + program;

    // Not const, as looking up a category that has no arrows adds an empty one.
    auto flows = flowsByCategory(doc);
    // The first message from the keyboard server to the shell.
    bool keyFound = false;
    double keyTs = 0;
    // The map is in order of id, not of time, so the earliest arrow has to be searched for.
    for (const auto& [id, f] : flows["message"])
        if (f.started && f.finished && among(keyboard, f.fromTid) && among(shell, f.toTid) &&
            (!keyFound || f.fromTs < keyTs)) {
            keyFound = true;
            keyTs = f.fromTs;
        }
    if (!keyFound) return "no message arrow from " + names.keyboard + " to " + names.shell;

    // The shell's start of the program, after that key.
    bool slice = false;
    for (const json& e : doc["traceEvents"])
        if (e.value("ph", "") == "X" && e.value("cat", "") == "program" && e.value("name", "") == "start " + program &&
            among(shell, e.value("tid", 0ull)) && e.value("ts", 0.0) >= keyTs)
            slice = true;
    if (!slice) return "no \"start " + program + "\" slice on " + names.shell + "'s track after the first key";
    for (const auto& [id, f] : flows["program"])
        if (f.started && f.finished && among(shell, f.fromTid) && among(launched, f.toTid) && f.fromTs >= keyTs)
            return "";
    return "no start arrow from " + names.shell + " to " + program + "'s track after the first key";
}

}  // namespace tarntest
