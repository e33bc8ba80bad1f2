// The functions a message passes through (entry, system call, send,
// receive, switch, the pointer checks) go into one section that the linker
// lays out together, so the path touches few code pages: after each
// address-space switch every page the kernel touches is looked up again.
#pragma once

#define MESSAGE_PATH __attribute__((section(".text.message_path")))
// The small variables the path reads, likewise, in one data page.
#define MESSAGE_PATH_DATA __attribute__((section(".data.message_path")))
// Right after them, in this order, the processor's own tables that every
// entry and return reads (the IDT's gates, the GDT's segments, the task
// state's ring-0 stack; its I/O map runs on into the next pages).
#define MESSAGE_PATH_TABLE(n) __attribute__((section(".data.message_path.table" #n)))
