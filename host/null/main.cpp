// The null host's program. On a camera its operating system calls entry()
// on a start-up task; a host on a PC starts it from main, as here.
#include "shell/Main.h"

int main() {
    entry();
    return 1;  // entry ends in AMAppExit or a task's wait, never here
}
