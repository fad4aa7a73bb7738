#pragma once

// Test helpers that talk to the shop over real sockets.

#include "TestShop.h"

#include <httplib.h>
#include <string>

namespace xq::testshop::test {

std::string basicAuth(const std::string& user, const std::string& password);

// A client that sends the shop's consumer pair.
httplib::Client authedClient(const TestShop& shop);
httplib::Client plainClient(const TestShop& shop);

// Sends the bytes as they are and returns everything the server sends back until it closes the
// connection or the time-out passes; "" when it closed without a byte.
std::string rawExchange(uint16_t port, const std::string& request, int timeoutMs = 5000);

} // namespace xq::testshop::test
