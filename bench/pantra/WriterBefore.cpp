// The whole-file writer of an earlier commit (taken from the history at configure time, see
// CMakeLists.txt), built in a namespace of its own, xq_before, beside the writer of the library.
#include "XQFolders.h"

namespace xq_before {
using xq::makePrivateFolders;
}

#define xq xq_before
#include "before/XQFileWriter.cpp"
#undef xq
