// STUB: replaced by the iNES header directives.
#include "rom/directives.h"
#include "state.h"
void do_inesprg(int&) {}
void do_ineschr(int&) {}
void do_inesmap(int&) {}
void do_inesmir(int&) {}
bool write_ines_header(FILE* file) {
    unsigned char header[16] = {0x4E, 0x45, 0x53, 0x1A};
    return fwrite(header, 1, 16, file) == 16;
}
