/* The floor of this machine: a responder that does nothing but wait in read() for a request of a known size on a
   serial line and write canned bytes back. reply_benchmark times it beside the module hosts and the libmodbus
   slave. Usage: floor_responder DEVICE REQUEST_BYTES REPLY_HEX */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    unsigned char reply[256], buffer[256];
    size_t reply_size = 0, got = 0;
    unsigned byte = 0;
    struct termios line;
    int fd = argc == 4 ? open(argv[1], O_RDWR | O_NOCTTY) : -1;
    if (fd < 0 || tcgetattr(fd, &line) != 0) return 1;
    cfmakeraw(&line);
    tcsetattr(fd, TCSANOW, &line);
    const size_t request_size = strtoul(argv[2], NULL, 10);
    for (const char* hex = argv[3]; reply_size < sizeof reply && sscanf(hex, "%2x", &byte) == 1; hex += 2) {
        reply[reply_size++] = (unsigned char)byte;
    }
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        got += (size_t)n;
        if (got >= request_size) {
            got = 0;
            if (write(fd, reply, reply_size) != (ssize_t)reply_size) return 1;
        }
    }
    return 0;
}
