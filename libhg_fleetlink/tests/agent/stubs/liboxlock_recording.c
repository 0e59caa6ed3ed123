/* A stand-in of the inter-process monitor lock library that writes the name of every start and
 * release to the file named by HG_OXLOCK_STUB_RECORD, one per line. Its start fails when
 * HG_OXLOCK_STUB_INIT is "fail"; every lock is granted. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint32_t OxError;

static void record(const char* name) {
    const char* path = getenv("HG_OXLOCK_STUB_RECORD");
    FILE* file = path ? fopen(path, "a") : NULL;
    if (!file)
        return;
    fprintf(file, "%s\n", name);
    fclose(file);
}

OxError OXLVersion(void) {
    return 0x01000000u;
}
OxError OXLInit(void) {
    const char* mode = getenv("HG_OXLOCK_STUB_INIT");
    record("OXLInit");
    return mode && strcmp(mode, "fail") == 0 ? 0x80000000u : 0u;
}
OxError OXLRelease(void) {
    record("OXLRelease");
    return 0;
}
OxError OXLOrderLock(const char* a, const char* f, const char* s) {
    (void)a, (void)f, (void)s;
    return 0;
}
OxError OXLOrderUnlock(const char* a, const char* f, const char* s) {
    (void)a, (void)f, (void)s;
    return 0;
}
OxError OXLShortProcLock(const char* a, const char* f, const char* s, int8_t wait) {
    (void)a, (void)f, (void)s, (void)wait;
    return 0;
}
OxError OXLShortProcUnlock(const char* a, const char* f, const char* s) {
    (void)a, (void)f, (void)s;
    return 0;
}
OxError OXLLongProcLock(const char* a, const char* f, const char* s) {
    (void)a, (void)f, (void)s;
    return 0;
}
OxError OXLLongProcUnlock(const char* a, const char* f, const char* s) {
    (void)a, (void)f, (void)s;
    return 0;
}
