/* A libusb-1.0 that lacks the capability query (a cut-down build): only its set-up is there,
 * and that fails as libusb does when it cannot work (LIBUSB_ERROR_OTHER). */
int libusb_init(void** context) {
    (void)context;
    return -99;
}
