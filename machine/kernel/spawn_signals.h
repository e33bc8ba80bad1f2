// Spawn attributes for every process the kernel starts: the kernel blocks
// the signals it reads from its signalfd, and a child must get the ordinary
// mask and dispositions back instead of inheriting that.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace tarn {

inline void initSpawnSignals(posix_spawnattr_t& attr) {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace tarn
