#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "cli/calc.h"

int main(int argc, char** argv)
{
    // Only the decimal separator follows the user's locale.
    std::setlocale(LC_NUMERIC, "");
    const char* separator = std::localeconv()->decimal_point;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::ios::sync_with_stdio(false);
    return vennaro::cli::run(args, std::cout, std::cerr, separator && *separator ? separator : ".");
}
