#pragma once

#include <string>
#include <vector>

namespace xq {

// Runs the executable at `launchPath` with `arguments`, waits for it to end and gives everything
// it wrote to standard output, one trailing line break removed. The path is used as it is (no
// PATH search) and the arguments reach the program unchanged (no shell). Standard input is
// /dev/null; standard error is the caller's. An executable that cannot be started gives "".
std::string shell2(const std::string& launchPath, const std::vector<std::string>& arguments);

} // namespace xq
