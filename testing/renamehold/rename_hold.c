/* Holds a program at a chosen rename(2), or refuses such renames for a while.
 *
 * HG_RENAME_HOLD_FROM and HG_RENAME_HOLD_TO are texts that the source and the destination path
 * of a rename must contain (either may be unset: any path). The first rename that matches is
 * not carried out: the file that HG_RENAME_HOLD_MARK names is created, holding the two paths,
 * and the calling thread waits until the process is ended. Without HG_RENAME_HOLD_MARK every
 * rename goes through.
 *
 * With HG_RENAME_REFUSE_WHILE naming a file instead, every matching rename fails with ENOSPC
 * (as a full disk may refuse a rename that needs room in the folder) for as long as that file
 * exists. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*Rename)(const char*, const char*);

static int contains(const char* path, const char* name) {
    const char* part = getenv(name);
    return part == NULL || (path != NULL && strstr(path, part) != NULL);
}

int rename(const char* from, const char* to) {
    static Rename real = NULL;
    if (real == NULL)
        real = (Rename)dlsym(RTLD_NEXT, "rename");
    const char* refuse = getenv("HG_RENAME_REFUSE_WHILE");
    if (refuse != NULL && contains(from, "HG_RENAME_HOLD_FROM") &&
        contains(to, "HG_RENAME_HOLD_TO") && access(refuse, F_OK) == 0) {
        errno = ENOSPC;
        return -1;
    }
    const char* mark = getenv("HG_RENAME_HOLD_MARK");
    if (mark != NULL && contains(from, "HG_RENAME_HOLD_FROM") &&
        contains(to, "HG_RENAME_HOLD_TO")) {
        /* Written whole under another name first: the test reads it as soon as it appears. */
        char partial[4096];
        snprintf(partial, sizeof partial, "%s.partial", mark);
        const int fd = open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dprintf(fd, "%s -> %s\n", from, to);
            close(fd);
            real(partial, mark);
        }
        for (;;)
            pause();
    }
    return real(from, to);
}
