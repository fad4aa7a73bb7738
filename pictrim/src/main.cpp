#include "Resize.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // One short run: its threads share one heap instead of mapping one each, and large buffers
    // come from that heap and stay in it until the end instead of being mapped and unmapped one
    // by one (each unmapping interrupts every core the threads ran on).
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return pictrim::runPictrim(argc, argv);
}
