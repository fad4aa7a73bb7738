#include "XQDate.h"

#include <chrono>

namespace xq {

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

} // namespace xq
