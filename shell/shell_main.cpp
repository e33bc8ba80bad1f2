// The shell server program: one ShellServer, run until the console is handed
// to another shell. The object is left to the end of the process.
#include "platform/startup.h"
#include "shell/shell_server.h"

int tarn_main(List<char*>*) {
    Server* server = new ShellServer();
    server->run();
    return 0;
}
