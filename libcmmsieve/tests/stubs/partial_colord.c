/* A stand-in for the colord client library under its file name, libcolord.so.2, that lacks
 * cd_profile_get_filename. It counts the calls it gets. */
static int calls;

int stub_colord_calls(void) {
    return calls;
}

void* cd_client_new(void) {
    ++calls;
    return 0;
}

int cd_client_connect_sync(void* client, void* cancellable, void** error) {
    (void)client, (void)cancellable, (void)error;
    ++calls;
    return 0;
}

void* cd_client_get_profiles_sync(void* client, void* cancellable, void** error) {
    (void)client, (void)cancellable, (void)error;
    ++calls;
    return 0;
}

int cd_profile_connect_sync(void* profile, void* cancellable, void** error) {
    (void)profile, (void)cancellable, (void)error;
    ++calls;
    return 0;
}
