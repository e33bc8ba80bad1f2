#include "shell/command_launcher.h"

#include "libc/format.h"
#include "platform/programs.h"

namespace {

const char kAppsFormat[] = "/APPS/%s";
constexpr int kAppsPrefixLength = 6;

struct ResultMessage {
    int32_t code;
    const char* text;
};

const ResultMessage kResultMessages[] = {
    {0, "Command excute"},
    {1, "File not found"},
    {2, "load Process memory allocate error"},
    {3, "File read error"},
    {4, "Shared Memory error1"},
    {5, "Shared Memory error2"},
    {-1, "Error from FILE.BIN or ELF.BIN"},
};

// True when some '/'-separated part of the name is exactly "..".
bool leavesDirectory(const char* name) {
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == 0) return false;
            part = p + 1;
        }
    }
}

}  // namespace

int launchCommand(InputLine& line) {
    int result = LAUNCH_FILE_NOT_FOUND;
    // A cut name could start a different program, so a line that does not
    // fit the path buffer is not started at all.
    if (line.getLength() <= LAUNCH_PATH_SIZE - 1 - kAppsPrefixLength && !leavesDirectory(line.getChars())) {
        char path[LAUNCH_PATH_SIZE];
        tarnlibc::sprintf(path, kAppsFormat, line.getChars());
        result = tarnapi_call_process_execute_file(path, 0);
    }
    line.moveCursor(line.getLength());
    return result;
}

const char* resultMessageText(int32_t code) {
    for (const ResultMessage& m : kResultMessages) {
        if (m.code == code) return m.text;
    }
    return "";
}
