/* pipewell: named local sockets between processes of one host (libpipewell_x64.so).
 *
 * A name maps to a Unix-domain socket in the abstract namespace ("pipewell." + name), so no
 * file is left behind. Results are ints, 0 for failure unless said otherwise. Waits take a
 * time-out in milliseconds and a flag that the caller sets to 0: a non-zero flag on return
 * means the wait did not end in the awaited state (time-out or closed peer). */
#ifndef PIPEWELL_H
#define PIPEWELL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

void* IPC_LocalServerCreateWithName(const char* name);
int IPC_LocalServerWaitForNewConnection(void* server, int timeoutMs, int* flag);
void* IPC_LocalServerAccept(void* server);
int IPC_LocalServerRelease(void* server);

void* IPC_LocalSocketCreateWithName(const char* name);
int IPC_LocalSocketConnectToServer(void* socket, int timeoutMs);
int IPC_LocalSocketIsConnected(void* socket);
/* Non-zero only when exactly `count` bytes were read / every byte was handed over. */
int IPC_LocalSocketRead(void* socket, void* destination, uint32_t count);
int IPC_LocalSocketWrite(void* socket, const void* bytes, uint32_t count);
int IPC_LocalSocketWaitForReadableState(void* socket, int timeoutMs, int* flag);
int IPC_LocalSocketBytesAvailable(void* socket);
int IPC_LocalSocketRelease(void* socket);

/* A child process running `path` with the NULL-terminated argument list. */
void* IPC_SubprocessCreate(const char* path, char* const* argv);
int IPC_SubprocessKill(void* process);
int IPC_SubprocessRelease(void* process);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* PIPEWELL_H */
