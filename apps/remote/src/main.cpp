// Hands the application's descriptor to the host and returns the host's result.
#include "app/app_descriptor.h"
#include "host/app/descriptor.h"

int main(int argc, char** argv) {
    return host::run_or_exit(remote::descriptor(), argc, argv);
}
