#pragma once
// Runs a Python peer of tests/color/peers with the system interpreter: numbers in on standard input,
// numbers out on standard output.
#include <string>
#include <vector>

namespace kavo::test {

// Empty when the peer failed or printed nothing.
std::vector<double> run_python_peer(const std::string& script, const std::string& arguments,
                                    const std::vector<float>& input);

}  // namespace kavo::test
