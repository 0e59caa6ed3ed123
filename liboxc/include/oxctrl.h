/* liboxc_x64: the monitor control interface.
 *
 * Every monitor value of the system goes through these functions. A function that works on one
 * monitor names it by its serial number (8 characters) and product name (up to 16 characters),
 * both zero-terminated, and returns an OxError (0 success, 0x80000000 and above failure except
 * 0x80000006, success with a warning), a yes/no byte or a count as its row says.
 *
 * Calling order: OxCtrlFind (or OxCtrlAddMonitorInstance per opened HID handle) before any
 * per-monitor call; OxCtrlGetNumMonitors and OxCtrlGetSerialProduct to enumerate; OxCtrlRelease
 * at the end. A further OxCtrlFind drops the previous monitors first.
 *
 * A search, a release or a removal waits until no call is in flight and holds new calls back
 * while it runs; a call made from a report callback during one fails at once instead. */
#ifndef OXCTRL_H
#define OXCTRL_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "oxctrl_types.h"
#include "oxctrl_devinfo_types.h"
#include "oxctrl_selfcal_types.h"
#include "oxctrl_selfqc_types.h"
#include "oxctrl_selfcal_v5_types.h"

#define OXCTRL_API __attribute__((visibility("default")))

#define OXC_OK ((OxError)0)
#define OXC_ERR_FAILED ((OxError)0x80000000u)          /* no such monitor, refused, nothing found */
#define OXC_ERR_ARGUMENT ((OxError)0x80000001u)        /* bad argument */
#define OXC_ERR_NO_BUFFER ((OxError)0x80000002u)       /* required output missing */
#define OXC_ERR_SIZE ((OxError)0x80000003u)            /* wrong size */
#define OXC_ERR_NO_NEW_MONITOR ((OxError)0x80000004u)  /* no monitor from that HID handle */
#define OXC_WARN_MISMATCH ((OxError)0x80000006u)       /* done; the result was another command's */
#define OXC_ERR_NOT_SUPPORTED ((OxError)0x80000007u)
#define OXC_ERR_NOT_IMPLEMENTED ((OxError)0x80000009u) /* not carried by this connection */
#define OXC_ERR_END ((OxError)0x8000000bu)             /* end of an enumeration */

#define OXC_VERSION 0x014C0100u

/* The exported functions, one per row of the export table. */
#include "oxctrl_exports.h"

#endif /* OXCTRL_H */
