/* A libusb-1.0 without hot-plug notification, as a build without device-event support
 * answers: the capability query says no to every capability. */
int libusb_has_capability(unsigned int capability) {
    (void)capability;
    return 0;
}
