// Reads a port without having asked for port access: the kernel must end
// this program, and only this one.
#include <stdio.h>

#include "platform/ports.h"
#include "platform/startup.h"

int tarn_main(List<char*>*) {
    printf("port_toucher: reading port 0xcf8 without syscall_get_io\n");
    const uint32_t value = inp32(0xCF8);
    printf("port_toucher: still running, read %x\n", value);
    return 0;
}
