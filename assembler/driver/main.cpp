// The tavrik program: one assembly per process.
#include "driver/driver.h"

int main(int argc, char** argv) {
    return tavrik_main(argc, argv);
}
