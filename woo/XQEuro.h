#pragma once

#include <string>

// A euro amount as the short text the application shows: two decimals below 100 in magnitude,
// whole euros below 1000, thousands with a "k" from 1000 on (and for a value that is not a
// number). Always a full stop as the decimal point, whatever the process locale. Any thread.
std::string formatEuro(double amount);
