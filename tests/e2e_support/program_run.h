#pragma once
// What display_process and host_process share about one run of their program: the file its output
// goes to, waiting for a text in it, and its end.
#include <chrono>
#include <functional>
#include <string>

#include "tests/support/child_process.h"

namespace kavo::e2e::detail {

// A name for a run's output file, distinct for every run of this test process, so a restart never
// empties the file of the run before it.
std::string next_output_name(const std::string& program);

// Waits for `text` in what `read` returns, until `limit` or until `running` says the program ended
// (then the output is read once more: its last lines may hold the text).
bool wait_for_text(const std::function<const std::string&()>& read, const std::function<bool()>& running,
                   const std::string& text, std::chrono::milliseconds limit);

// The exit code once the program has ended within `limit`; -1 when it still runs or a signal ended it.
int exit_code_after(kavo::test::background_child& child, std::chrono::milliseconds limit);

}  // namespace kavo::e2e::detail
