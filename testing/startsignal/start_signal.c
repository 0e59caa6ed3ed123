/* Sends the program that preloads this library a signal in its first instants.
 *
 * HG_START_SIGNAL names the signal (HUP, INT, TERM, USR1 or USR2). Without
 * HG_START_SIGNAL_DELAY_MS (or with 0) it is sent while the initialisers of the program's
 * libraries run (this library's own initialiser sends it, to its own process, before the
 * program's main); with a number of milliseconds it is sent that long after that moment, from a
 * thread of this library. The signal goes to the process as a whole, as kill(1) sends it. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int signal_named(const char* name) {
    static const struct {
        const char* name;
        int number;
    } known[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"USR1", SIGUSR1},
                 {"USR2", SIGUSR2}};
    for (size_t i = 0; name && i < sizeof known / sizeof known[0]; ++i) {
        if (strcmp(name, known[i].name) == 0)
            return known[i].number;
    }
    return 0;
}

static int chosen_signal;
static long delay_ms;

/* The wait is the system's own: another preloaded library (the simulated monitors' scene) may
 * shorten the program's sleeps, and the delay is counted from the program's start as given. */
static void* send_later(void* unused) {
    (void)unused;
    struct timespec delay = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
    while (syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &delay, &delay) != 0) {
    }
    kill(getpid(), chosen_signal);
    return NULL;
}

__attribute__((constructor)) static void send_at_start(void) {
    chosen_signal = signal_named(getenv("HG_START_SIGNAL"));
    if (chosen_signal == 0)
        return;
    const char* delay = getenv("HG_START_SIGNAL_DELAY_MS");
    delay_ms = delay ? strtol(delay, NULL, 10) : 0;
    if (delay_ms <= 0) {
        kill(getpid(), chosen_signal);
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, send_later, NULL) == 0)
        pthread_detach(thread);
}
