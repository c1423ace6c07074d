// The enroller program: binds this server to an account at the cloud center.
#include "console/console_frontend.h"

int main() {
    return RunConsoleFrontEnd();
}
