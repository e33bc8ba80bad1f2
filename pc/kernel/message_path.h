// The functions a message passes through (entry, system call, send,
// receive, switch, the pointer checks) go into one section that the linker
// lays out together, so the path touches few code pages: after each
// address-space switch every page the kernel touches is looked up again.
#pragma once

#define MESSAGE_PATH __attribute__((section(".text.message_path")))
// The small variables the path reads, likewise, in one data page.
#define MESSAGE_PATH_DATA __attribute__((section(".data.message_path")))
