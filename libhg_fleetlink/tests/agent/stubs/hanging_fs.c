/* A user-space file system of the tests' own that stops answering writes when told, as a hard
 * network mount or a hung user-space file system does: one regular file, "err", at the root of
 * the mount. Every byte written to it is appended to a file of the test's (the record).
 *
 *     hanging_fs <mount point> <record>
 *
 * The program mounts in a mount namespace of its own (the mount is seen only by the processes
 * that join it: /proc/<pid>/ns/mnt), then says "ready" on its standard output. It reads lines on
 * its standard input: "hold" holds every later write unanswered (and says "held" on its standard
 * output at the first one held); "answer" answers the writes held and every later one. It ends
 * when its standard input ends, answering what it held. */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE
#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRoot = 1, kFile = 2, kMostHeld = 4096 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int holding = 0;
static int saidHeld = 0;
static fuse_req_t held[kMostHeld];
static size_t heldSizes[kMostHeld];
static int heldCount = 0;
static off_t size = 0;
static int record = -1;

static void Say(const char* text) {
    if (write(STDOUT_FILENO, text, strlen(text)) < 0) {
    }
}

static void Attributes(fuse_ino_t ino, struct stat* st) {
    memset(st, 0, sizeof *st);
    st->st_ino = ino;
    st->st_uid = getuid();
    st->st_gid = getgid();
    if (ino == kRoot) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        pthread_mutex_lock(&lock);
        st->st_size = size;
        pthread_mutex_unlock(&lock);
    }
}

static void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (parent != kRoot || strcmp(name, "err") != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct fuse_entry_param entry;
    memset(&entry, 0, sizeof entry);
    entry.ino = kFile;
    Attributes(kFile, &entry.attr);
    fuse_reply_entry(req, &entry);
}

static void GetAttributes(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    (void)fi;
    struct stat st;
    Attributes(ino, &st);
    fuse_reply_attr(req, &st, 0);
}

static void SetAttributes(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set,
                          struct fuse_file_info* fi) {
    (void)attr;
    (void)to_set;
    GetAttributes(req, ino, fi);
}

static void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    if (ino != kFile) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    /* Every write a request of its own, none kept in the page cache. */
    fi->direct_io = 1;
    fuse_reply_open(req, fi);
}

static void Write(fuse_req_t req, fuse_ino_t ino, const char* data, size_t length, off_t off,
                  struct fuse_file_info* fi) {
    (void)ino;
    (void)off;
    (void)fi;
    pthread_mutex_lock(&lock);
    if (holding && heldCount < kMostHeld) {
        held[heldCount] = req;
        heldSizes[heldCount++] = length;
        if (!saidHeld) {
            saidHeld = 1;
            Say("held\n");
        }
        pthread_mutex_unlock(&lock);
        return;
    }
    size += (off_t)length;
    pthread_mutex_unlock(&lock);
    if (write(record, data, length) < 0) {
    }
    fuse_reply_write(req, length);
}

static void Nothing(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    (void)ino;
    (void)fi;
    fuse_reply_err(req, 0);
}

/* Answers the writes held; their bytes are not recorded (the writer learns they were taken). */
static void AnswerHeld(void) {
    pthread_mutex_lock(&lock);
    holding = 0;
    for (int i = 0; i < heldCount; ++i)
        fuse_reply_write(held[i], heldSizes[i]);
    heldCount = 0;
    pthread_mutex_unlock(&lock);
}

static struct fuse_session* session;

static void* Control(void* unused) {
    (void)unused;
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        if (strcmp(line, "hold\n") == 0) {
            pthread_mutex_lock(&lock);
            holding = 1;
            pthread_mutex_unlock(&lock);
        } else if (strcmp(line, "answer\n") == 0) {
            AnswerHeld();
        }
    }
    AnswerHeld();
    /* The device closed with the program ends the connection; the mount ends with its
     * namespace, which only this program held. */
    _exit(0);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: hanging_fs <mount point> <record>\n");
        return 2;
    }
    record = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (record < 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) {
        perror("hanging_fs");
        return 1;
    }
    static const struct fuse_lowlevel_ops ops = {
        .lookup = Lookup,
        .getattr = GetAttributes,
        .setattr = SetAttributes,
        .open = Open,
        .write = Write,
        .flush = Nothing,
        .release = Nothing,
    };
    char* arguments[] = {argv[0], NULL};
    struct fuse_args args = FUSE_ARGS_INIT(1, arguments);
    session = fuse_session_new(&args, &ops, sizeof ops, NULL);
    if (!session || fuse_session_mount(session, argv[1]) != 0) {
        fprintf(stderr, "hanging_fs: cannot mount %s\n", argv[1]);
        return 1;
    }
    pthread_t control;
    pthread_create(&control, NULL, Control, NULL);
    Say("ready\n");
    /* A write held unanswered holds no other request: the loop goes on without replying. */
    fuse_session_loop(session);
    fuse_session_destroy(session);
    return 0;
}
