// What the browser and Node builds lack of the system: there are no other programs to start,
// so an outside editor cannot be launched (the page has its own editor).
#include <cerrno>
#include <spawn.h>

extern "C" int posix_spawnp(pid_t *, const char *, const posix_spawn_file_actions_t *,
                            const posix_spawnattr_t *, char *const[], char *const[]) {
    return ENOSYS;
}
