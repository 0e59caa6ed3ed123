/* A stand-in for Little CMS 2 under its file name, liblcms2.so.2, that lacks
 * cmsCreateProofingTransform. It records what the wrapper hands it, so that a test can see
 * the chain the wrapper builds; its transform turns every 16-bit value v into 65535 - v. */
#include <stdint.h>
#include <string.h>

#define STUB_MAX 16

struct StubLcmsRecord {
    int opened, closed, created, deleted;
    const char* openedPaths[STUB_MAX]; /* the caller's path pointers, in opening order */
    char modes[STUB_MAX][4];
    uint32_t chainLength;
    int chainProfiles[STUB_MAX]; /* index into openedPaths of each chain entry */
    uint32_t intents[STUB_MAX];
    int bpc[STUB_MAX];
    double adaptation[STUB_MAX];
    void* context;
    void* gamut;
    uint32_t gamutPosition, inputFormat, outputFormat, flags;
};

static struct StubLcmsRecord record;
static int profiles[STUB_MAX];
static int contextMarker;
static int transformMarker;

struct StubLcmsRecord* stub_lcms2_record(void) {
    return &record;
}

void stub_lcms2_reset(void) {
    memset(&record, 0, sizeof record);
}

/* A path containing "missing" cannot be opened. */
void* cmsOpenProfileFromFile(const char* path, const char* access) {
    if (strstr(path, "missing") != NULL || record.opened >= STUB_MAX) {
        return NULL;
    }
    record.openedPaths[record.opened] = path;
    strncpy(record.modes[record.opened], access, sizeof record.modes[0] - 1);
    return &profiles[record.opened++];
}

int cmsCloseProfile(void* profile) {
    (void)profile;
    ++record.closed;
    return 1;
}

void* cmsGetProfileContextID(void* profile) {
    return profile == &profiles[0] ? &contextMarker : NULL;
}

void* cmsCreateExtendedTransform(void* context, uint32_t count, void* chain[], int bpc[],
                                 uint32_t intents[], double adaptation[], void* gamut,
                                 uint32_t gamutPosition, uint32_t inputFormat,
                                 uint32_t outputFormat, uint32_t flags) {
    ++record.created;
    record.context = context;
    record.chainLength = count;
    for (uint32_t i = 0; i < count && i < STUB_MAX; ++i) {
        record.chainProfiles[i] = (int)((int*)chain[i] - profiles);
        record.intents[i] = intents[i];
        record.bpc[i] = bpc[i];
        record.adaptation[i] = adaptation[i];
    }
    record.gamut = gamut;
    record.gamutPosition = gamutPosition;
    record.inputFormat = inputFormat;
    record.outputFormat = outputFormat;
    record.flags = flags;
    return &transformMarker;
}

void cmsDoTransform(void* transform, const void* input, void* output, uint32_t count) {
    if (transform != &transformMarker) {
        return;
    }
    const uint16_t* in = input;
    uint16_t* out = output;
    for (uint32_t i = 0; i < 3 * count; ++i) {
        out[i] = (uint16_t)(65535 - in[i]);
    }
}

void cmsDeleteTransform(void* transform) {
    if (transform == &transformMarker) {
        ++record.deleted;
    }
}
