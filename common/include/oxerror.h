/* The 32-bit result code of every C interface of the monitor libraries: 0 success, 1 true or
 * present where a query says so, 0x80000000 and above failure. Callers that ask whether an
 * operation failed read it as a signed number: negative and not 0x80000006 is a failure. */
#ifndef OXERROR_H
#define OXERROR_H

#include <stdint.h>

typedef uint32_t OxError;

/* The code read as a signed 32-bit number is negative (its top bit is set). */
static inline int OxErrorIsNegative(OxError e) {
    return (int32_t)e < 0;
}

#endif /* OXERROR_H */
