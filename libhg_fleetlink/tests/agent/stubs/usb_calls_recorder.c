/* Preloaded into a program, records each call of the USB library (libusb-0.1) by which the
 * program would look for a device or open one: the call's name, one line each, appended to the
 * file that HG_USB_CALLS names; then the real function runs. A program that never looks for a
 * monitor leaves the file unmade. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct usb_device;
struct usb_dev_handle;

static void record(const char* name) {
    const char* file = getenv("HG_USB_CALLS");
    if (file == NULL || *file == '\0')
        return;
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const size_t length = strlen(name);
    char line[64];
    memcpy(line, name, length);
    line[length] = '\n';
    if (write(fd, line, length + 1) < 0) {
        /* The test sees the file's content as it is. */
    }
    close(fd);
}

void usb_init(void) {
    record("usb_init");
    void (*real)(void) = (void (*)(void))dlsym(RTLD_NEXT, "usb_init");
    if (real != NULL)
        real();
}

int usb_find_busses(void) {
    record("usb_find_busses");
    int (*real)(void) = (int (*)(void))dlsym(RTLD_NEXT, "usb_find_busses");
    return real != NULL ? real() : -1;
}

int usb_find_devices(void) {
    record("usb_find_devices");
    int (*real)(void) = (int (*)(void))dlsym(RTLD_NEXT, "usb_find_devices");
    return real != NULL ? real() : -1;
}

struct usb_dev_handle* usb_open(struct usb_device* device) {
    record("usb_open");
    struct usb_dev_handle* (*real)(struct usb_device*) =
        (struct usb_dev_handle * (*)(struct usb_device*)) dlsym(RTLD_NEXT, "usb_open");
    return real != NULL ? real(device) : NULL;
}
