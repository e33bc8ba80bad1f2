// Starting programs and registering with servers.
#pragma once

#include <stdint.h>

// server 1 is the keyboard server; on = 1 registers the calling thread for
// key events, on = 0 unregisters it. Non-zero when the server accepted it.
int tarnapi_register_to_server(int server, int on);

// Starts the program file at path ("/APPS/name", "/SERVERS/name").
// flag 0 for applications, 1 for a replacement shell.
// 0 started, 1 no such file, 2 could not be started, 3 not readable,
// -1 not a program.
int tarnapi_call_process_execute_file(const char* path, int flag);
