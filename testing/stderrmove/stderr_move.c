/* Closes or moves the standard error of the program that preloads this library while it runs, as
 * another thread of the program, an embedding program or a debugger's call may.
 *
 * At SIGRTMIN+1 descriptor 2 is closed. At SIGRTMIN+2 the file that HG_STDERR_MOVE_TO names is
 * opened for appending (made where it is missing) and put at 2 by dup2 over what stands there,
 * the number the open gave closed again. Either runs in a handler, on whichever thread of the
 * program the signal meets, at whatever that thread was doing. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char move_to[4096];

static void close_standard_error(int signal) {
    (void)signal;
    close(STDERR_FILENO);
}

static void move_standard_error(int signal) {
    (void)signal;
    const int fd = open(move_to, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0600);
    if (fd > STDERR_FILENO) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

__attribute__((constructor)) static void take_the_signals(void) {
    const char* path = getenv("HG_STDERR_MOVE_TO");
    if (path != NULL && strlen(path) < sizeof move_to)
        strcpy(move_to, path);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = close_standard_error;
    sigaction(SIGRTMIN + 1, &action, NULL);
    if (move_to[0] != '\0') {
        action.sa_handler = move_standard_error;
        sigaction(SIGRTMIN + 2, &action, NULL);
    }
}
