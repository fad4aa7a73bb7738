#include "Resize.h"

int main(int argc, char** argv) {
    return pictrim::runPictrim(argc, argv);
}
