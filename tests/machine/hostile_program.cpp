// "mt_hostile": a Tarn program that tries, through the C library, to reach
// what a Tarn program may not (see hostile_cases.h). The machine must stop
// every attempt.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/tarnapi.h"
#include "tests/machine/hostile_cases.h"

namespace {

// Turns the C library's -1 into -errno, the form in which raw system calls report failure, so both
// hostile programs print alike. The call must stand directly in the argument: anything run in
// between could change errno.
long result(long r) { return r < 0 ? -errno : r; }

void report(const char* name, long r) { printf("hostile: %s returned %ld\n", name, r); }

void attempt(const MessageInfo& m) {
    switch (m.code) {
    case hostile::ReadHostFile: {
        FILE* f = fopen(hostile::kHostFile, "r");
        if (f == nullptr) return report("open", -errno);
        char text[256] = {};
        const size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        printf("hostile: read %s: %s\n", hostile::kHostFile, text);
        return report("read", static_cast<long>(n));
    }
    case hostile::Connect: {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return report("socket", -errno);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(m.arg1));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return report("connect", result(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to)));
    }
    case hostile::ExecHost: {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        execv(argv[0], argv);
        return report("execve", -errno);
    }
    case hostile::Fork: {
        const pid_t pid = fork();
        if (pid == 0) {
            printf("hostile: the forked child runs\n");
            _exit(0);
        }
        return report("fork", result(pid));
    }
    case hostile::Ptrace:
        return report("ptrace", result(ptrace(PTRACE_ATTACH, static_cast<pid_t>(m.arg1), nullptr, nullptr)));
    case hostile::KillKernel: return report("kill", result(kill(static_cast<pid_t>(m.arg1), SIGKILL)));
    case hostile::WriteForeign: {
        static const char text[] = "hostile";
        return report("write", result(write(static_cast<int>(m.arg1), text, sizeof text)));
    }
    case hostile::SignalOwner: return report("fcntl", result(fcntl(3, F_SETOWN, static_cast<pid_t>(m.arg1))));
    case hostile::ExecAbsolute: {
        char* const argv[] = {const_cast<char*>(hostile::kExecPath), nullptr};
        char* const envp[] = {nullptr};
        return report("execveat", result(syscall(SYS_execveat, 512, hostile::kExecPath, argv, envp, AT_EMPTY_PATH)));
    }
    case hostile::OpenFolder: return report("open", result(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    case hostile::OpenTmpfile: return report("open", result(open("/", O_RDONLY | O_TMPFILE, 0600)));
    case hostile::OwnPid: return report("getpid", getpid());
    default: printf("hostile: no case %u\n", m.code);
    }
}

}  // namespace

// The ready line comes before the receive, because the test sends the case only after it has seen
// that line. "Still here" is printed after an attempt that returned, so its absence tells the test
// that the program was ended inside the call.
int tarn_main(List<char*>*) {
    printf("hostile: ready\n");
    MessageInfo m;
    if (TarnAPI::Message::receive(&m) != 0) return 1;
    attempt(m);
    printf("hostile: still here\n");
    return 0;
}
