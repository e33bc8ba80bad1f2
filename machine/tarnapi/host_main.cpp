// The host entry of every Tarn program: reach the kernel, then run the
// program's main through the platform's start-up sequence.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "machine/tarnapi/kernel_connection.h"
#include "platform/argument_list.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
    if (!tarn::KernelConnection::instance().open()) {
        fprintf(stderr, "%s: this is a Tarn program; start it inside tarn-machine\n", argc > 0 ? argv[0] : "program");
        return 1;
    }
    // The program ends with the machine, also when that ended just before.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    tarn::KernelConnection::instance().checkKernel();
    // The kernel reads stdout and stderr line by line.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    TarnAPI::ArgumentList args(argv, argc);
    exit(tarnapi_start(tarn_main, &args));
}

// Tarn programs leave their top-level objects (and kelvo its form, which its
// timer's handler holds) to the end of the process, as the system is
// designed. Under LeakSanitizer that would turn every such exit into status 1,
// so leak checking is off in Tarn programs; the unit tests keep it on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// The platform's pure-virtual trap: a call through a slot that an abstract
// class left empty ends the program with a clear line instead of running on.
extern "C" void __cxa_pure_virtual() {
    printf("ERROR: pure virtual function called\n");
    exit(1);
}
